// Reads one page of a stored crawl as an agent would, through the MCP
// TypeScript SDK client over stdio, and prints the answers as one JSON object.
//   node page_values.mjs <crawl file> <url> <program> [args...]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [path, url, command, ...args] = process.argv.slice(2);
const client = new Client({ name: "brinvalk-test", version: "0" });
await client.connect(new StdioClientTransport({ command, args, stderr: "ignore" }));
const call = async (name, a) => {
  const r = await client.callTool({ name, arguments: a });
  const text = r.content[0].text;
  return r.isError ? { error: text } : JSON.parse(text);
};
const out = { open: await call("open_crawl", { path }) };
const id = out.open.crawl_id;
out.details = await call("get_url_details", { crawl_id: id, url });
out.scripts = await call("query_urls", { crawl_id: id, filter: "custom_js.has_value", columns: ["all"] });
out.critical = await call("query_urls", { crawl_id: id, filter: "accessibility.axe_critical" });
await client.close();
process.stdout.write(JSON.stringify(out));
