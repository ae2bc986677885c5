// An MCP TypeScript SDK client on a program's stdio, and a tool call that
// answers with the parsed JSON, or {error: text}.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

export async function stdioClient(command, args) {
  const client = new Client({ name: "brinvalk-test", version: "0" });
  await client.connect(new StdioClientTransport({ command, args, stderr: "ignore" }));
  const call = async (name, a) => {
    const r = await client.callTool({ name, arguments: a });
    const text = r.content[0].text;
    return r.isError ? { error: text } : JSON.parse(text);
  };
  return { call, close: () => client.close() };
}
