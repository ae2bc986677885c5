// MCP transport benchmark: stdio ping latency (10,000 calls, one at a time)
// and HTTP throughput with 16 keep-alive clients (ping and tools/list).
//   node bench/mcp-transport.mjs build/libs/brinvalk-mcp/brinvalk-mcp-stdio-probe
// With --tools, tool calls over HTTP against a server over a stored crawl
// (bench-mcp-tools --http prints its URL, then the crawl id):
//   node bench/mcp-transport.mjs --tools build/bench/bench-mcp-tools --http <crawl file>
import { spawn } from "node:child_process";
import http from "node:http";
import { createInterface } from "node:readline";

const probe = process.argv[2];
const pct = (a, p) => a[Math.min(a.length - 1, Math.floor((a.length * p) / 100))];
const ms = (ns) => (Number(ns) / 1e6).toFixed(3);

async function stdioPing(n) {
  const child = spawn(probe, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", () => waiting.shift()?.());
  const call = (msg) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify(msg) + "\n");
    });
  await call({ jsonrpc: "2.0", id: 0, method: "initialize", params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "bench", version: "0" } } });
  const times = [];
  for (let i = 1; i <= n; i++) {
    const t = process.hrtime.bigint();
    await call({ jsonrpc: "2.0", id: i, method: "ping" });
    times.push(process.hrtime.bigint() - t);
  }
  child.stdin.end();
  times.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  console.log(`stdio ping x${n}: p50 ${ms(pct(times, 50))} ms, p99 ${ms(pct(times, 99))} ms`);
}

async function httpRun(url, token, method, clients, seconds, params, label = method) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: clients });
  const headers = { Authorization: "Bearer " + token, "Content-Type": "application/json", Accept: "application/json, text/event-stream" };
  const post = (body, extra = {}) =>
    new Promise((resolve, reject) => {
      const req = http.request(url, { method: "POST", agent, headers: { ...headers, ...extra } }, (res) => {
        let data = "";
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve({ res, data }));
      });
      req.on("error", reject);
      req.end(JSON.stringify(body));
    });
  const init = await post({ jsonrpc: "2.0", id: 0, method: "initialize", params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "bench", version: "0" } } });
  const session = init.res.headers["mcp-session-id"];
  const times = [];
  const end = Date.now() + seconds * 1000;
  let id = 1;
  await Promise.all(
    Array.from({ length: clients }, async () => {
      while (Date.now() < end) {
        const t = process.hrtime.bigint();
        await post({ jsonrpc: "2.0", id: id++, method, params }, { "Mcp-Session-Id": session });
        times.push(process.hrtime.bigint() - t);
      }
    }),
  );
  agent.destroy();
  times.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  console.log(`http ${label}, ${clients} keep-alive clients, ${seconds} s: ${(times.length / seconds).toFixed(0)} requests/s, p50 ${ms(pct(times, 50))} ms, p99 ${ms(pct(times, 99))} ms`);
}

if (probe === "--tools") {
  const [program, ...args] = process.argv.slice(3);
  const server = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"] });
  const [url, crawl] = await new Promise((resolve) => {
    const got = [];
    createInterface({ input: server.stdout }).on("line", (l) => got.push(l) === 2 && resolve(got));
  });
  const tool = (name, args) => ({ name, arguments: { crawl_id: crawl, ...args } });
  // The first call fills the caches: it is not measured.
  await httpRun(url, "bench-token", "tools/call", 1, 1, tool("list_issues", { limit: 300 }), "list_issues warm-up");
  await httpRun(url, "bench-token", "tools/call", 16, 10, tool("list_issues", { limit: 300 }), "list_issues limit 300");
  await httpRun(url, "bench-token", "tools/call", 16, 5, tool("crawl_status", {}), "crawl_status");
  server.stdin.end();
  process.exit(0);
}

await stdioPing(10000);
const server = spawn(probe, ["--http", "bench-token"], { stdio: ["pipe", "pipe", "inherit"] });
const url = await new Promise((resolve) => createInterface({ input: server.stdout }).once("line", resolve));
await httpRun(url, "bench-token", "ping", 16, 5);
await httpRun(url, "bench-token", "tools/list", 16, 5);
const { readFileSync } = await import("node:fs");
const hwm = readFileSync(`/proc/${server.pid}/status`, "utf8").match(/VmHWM:\s+(\d+ kB)/);
console.log(`HTTP server peak RSS: ${hwm ? hwm[1] : "unknown"}`);
server.stdin.end();
