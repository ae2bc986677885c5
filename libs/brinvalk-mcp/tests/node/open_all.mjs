// Opens every crawl file of a folder through one MCP session, queries and
// exports each, and prints what failed as one JSON object.
//   node open_all.mjs <crawls folder> <program> [args...]
import fs from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [dir, command, ...args] = process.argv.slice(2);
const client = new Client({ name: "brinvalk-open-all", version: "0" });
await client.connect(new StdioClientTransport({ command, args, stderr: "ignore" }));
const failures = [];
const call = async (name, a) => {
  const r = await client.callTool({ name, arguments: a }, undefined, { timeout: 120000 });
  if (r.isError) failures.push({ name, text: r.content[0].text });
  return r.isError ? null : JSON.parse(r.content[0].text);
};
const files = fs.readdirSync(dir).filter((f) => f.endsWith(".brinvalk")).sort();
let opened = 0;
for (const f of files) {
  const o = await call("open_crawl", { path: dir + "/" + f });
  if (!o) continue;
  ++opened;
  await call("query_urls", { crawl_id: o.crawl_id, limit: 10 });
  await call("export", { crawl_id: o.crawl_id, tab: "internal", format: "csv", path: o.crawl_id + ".csv" });
}
const listed = await call("list_crawls", { limit: 200 });
await client.close();
process.stdout.write(JSON.stringify({ opened, listed_open: listed ? listed.crawls.filter((c) => c.open).length : null, failures: failures.slice(0, 3) }));
