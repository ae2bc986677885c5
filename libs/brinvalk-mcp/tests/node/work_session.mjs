// Calls each tool of an agent's work on a crawl once (exports, imports,
// mirrors, content, cards, tests, status) through the MCP TypeScript SDK
// client over HTTP, and prints the answers as one JSON object by tool.
//   node work_session.mjs <url> <token> <arguments as JSON: {tool: args}>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, calls] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: "Bearer " + token } },
});
const client = new Client({ name: "brinvalk-test", version: "0" });
await client.connect(transport);

const out = {};
for (const [name, args] of Object.entries(JSON.parse(calls))) {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 180000 });
  const text = r.content[0].text;
  out[name] = r.isError ? { error: text } : JSON.parse(text);
}
await client.close();
console.log(JSON.stringify(out));
