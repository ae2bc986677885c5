// Drives one MCP session through the same round of work many times and
// prints, after each round, the server's resident and anonymous memory,
// descriptors, threads and the files in its temporary folder.
//   node rounds_session.mjs <url> <token> <server pid> <site url> <rounds> [tmp dir]
import fs from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, pid, site, rounds, tmp] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: "Bearer " + token } },
});
const client = new Client({ name: "brinvalk-rounds", version: "0" });
await client.connect(transport);
const call = async (name, a = {}) => {
  const r = await client.callTool({ name, arguments: a }, undefined, { timeout: 180000 });
  const text = r.content[0].text;
  if (r.isError) throw new Error(name + ": " + text);
  return JSON.parse(text);
};
const sample = (round) => {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (k) => Number(status.match(new RegExp(`^${k}:\\s+(\\d+)`, "m"))[1]);
  const fds = fs.readdirSync(`/proc/${pid}/fd`).length;
  const tmpFiles = tmp ? fs.readdirSync(tmp).length : 0;
  console.log(JSON.stringify({ round, rss_kb: field("VmRSS"), anon_kb: field("RssAnon"), fds, threads: field("Threads"), tmp_files: tmpFiles }));
};

sample(0);
for (let round = 1; round <= Number(rounds); ++round) {
  const start = await call("start_crawl", { url: site, max_urls: 200 });
  const id = start.crawl_id;
  let status = await call("crawl_status", { crawl_id: id, wait_seconds: 60 });
  for (let i = 0; i < 5 && status.state !== "finished"; ++i)
    status = await call("crawl_status", { crawl_id: id, wait_seconds: 60 });
  await call("query_urls", { crawl_id: id, limit: 50 });
  await call("list_issues", { crawl_id: id, limit: 50 });
  await call("get_inlinks", { crawl_id: id, url: site });
  await call("export", { crawl_id: id, tab: "internal", format: "csv", path: `r${round}.csv` });
  await call("export", { crawl_id: id, tab: "internal", format: "xlsx", path: `r${round}.xlsx` });
  await call("report", { crawl_id: id, report: "crawl_summary", path: `r${round}-summary.csv` });
  await call("list_crawls", {});
  // An agent that tidies up deletes the round's crawl (there is no close).
  await call("delete_crawl", { crawl_id: id, confirm: true });
  sample(round);
}
await client.close();
