// Drives a Brinvalk MCP server with the MCP TypeScript SDK client and prints
// what the client saw as one JSON object.
//   node sdk_client.mjs stdio <program> [args...]
//   node sdk_client.mjs http <url> <token>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [mode, command, ...args] = process.argv.slice(2);
let transport;
if (mode === "stdio") {
  transport = new StdioClientTransport({ command, args, stderr: "ignore" });
} else if (mode === "http") {
  transport = new StreamableHTTPClientTransport(new URL(command), {
    requestInit: { headers: { Authorization: "Bearer " + args[0] } },
  });
} else {
  throw new Error("unknown mode " + mode);
}
let negotiated = null;
const setVersion = transport.setProtocolVersion?.bind(transport);
transport.setProtocolVersion = (v) => {
  negotiated = v;
  setVersion?.(v);
};
const client = new Client({ name: "brinvalk-test", version: "0" });
await client.connect(transport);

const errorOf = async (promise) => {
  try {
    await promise;
    return null;
  } catch (e) {
    return { code: e.code, message: e.message, data: e.data ?? null };
  }
};
// A value of the wrong type for the first property of each tool.
const wrong = (schema) => {
  const [name, prop] = Object.entries(schema.properties ?? {})[0] ?? [];
  if (!name) return null;
  const types = [].concat(prop.type ?? []);
  return { [name]: types.includes("string") || prop.anyOf ? 12345 : "not a number" };
};

const tools = (await client.listTools()).tools;
const wrongCalls = [];
for (const t of tools) {
  const a = wrong(t.inputSchema);
  if (!a) continue;
  wrongCalls.push({ name: t.name, ...(await errorOf(client.callTool({ name: t.name, arguments: a }))) });
}
const out = {
  protocolVersion: negotiated,
  serverInfo: client.getServerVersion(),
  instructions: client.getInstructions(),
  tools,
  wrongCalls,
  unknownTool: await errorOf(client.callTool({ name: "Start_crawl", arguments: {} })),
  prompts: (await client.listPrompts()).prompts,
  unknownPrompt: await errorOf(client.getPrompt({ name: "seo" })),
  promptWithoutArguments: await errorOf(client.getPrompt({ name: "complete_cards" })),
  audit: (await client.getPrompt({ name: "seo_audit", arguments: { url: "https://example.com/" } })).messages,
  resources: (await client.listResources()).resources,
  templates: (await client.listResourceTemplates()).resourceTemplates,
  ping: await client.ping(),
};
await client.close();
process.stdout.write(JSON.stringify(out));
