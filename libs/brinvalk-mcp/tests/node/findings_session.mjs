// Reads the findings of a stored crawl as an agent would, through the MCP
// TypeScript SDK client over stdio, and prints the answers as one JSON object.
//   node findings_session.mjs <crawl file> <program> [args...]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [path, command, ...args] = process.argv.slice(2);
const client = new Client({ name: "brinvalk-test", version: "0" });
await client.connect(new StdioClientTransport({ command, args, stderr: "ignore" }));
const call = async (name, a) => {
  const r = await client.callTool({ name, arguments: a });
  const text = r.content[0].text;
  return r.isError ? { error: text } : JSON.parse(text);
};
const out = { open: await call("open_crawl", { path }) };
out.issues = await call("list_issues", { crawl_id: out.open.crawl_id, limit: 300 });
await client.close();
process.stdout.write(JSON.stringify(out));
