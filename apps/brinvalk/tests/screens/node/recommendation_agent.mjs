// A scripted agent for the recommendation tests: reads the crawl id and the
// run label from the prompt the Tests tab copied, then answers every active
// scenario through the MCP TypeScript SDK client over HTTP with the product
// whose title holds `pick`, quoting its published card.
//   node recommendation_agent.mjs <url> <token> <prompt file> <pick>
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, promptFile, pick] = process.argv.slice(2);
const prompt = readFileSync(promptFile, "utf8");
const crawl = /The crawl is "([^"]+)"/.exec(prompt)?.[1];
const label = /Use "([^"]+)" as the run label/.exec(prompt)?.[1];
if (!crawl || !label) throw new Error("no crawl id or run label in the prompt");

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: "Bearer " + token } },
});
const client = new Client({ name: "brinvalk-agent-test", version: "0" });
await client.connect(transport);
const call = async (name, args) => {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
  if (r.isError) throw new Error(name + ": " + r.content[0].text);
  return r.content[0].text;
};

const scenarios = JSON.parse(await call("list_scenarios", { crawl_id: crawl })).scenarios;
const answered = [];
for (const s of scenarios.filter((s) => s.active)) {
  const found = JSON.parse(await call("search_cards", { crawl_id: crawl, query: pick }));
  const hit = found.cards.find((c) => (c.title ?? "").includes(pick));
  const card = JSON.parse(await call("get_card", { crawl_id: crawl, url: hit.url, view: "published" }));
  const quote = card.text.slice(0, 40).trim();
  const reply = await call("submit_recommendation", {
    crawl_id: crawl,
    scenario_id: s.id,
    run_label: label,
    products: [{ url: hit.url, reasons: [{ text: "It fits the need.", quote }] }],
    missing: ["Weight in grams"],
  });
  answered.push({ scenario: s.id, url: hit.url, reply });
}
await client.close();
console.log(JSON.stringify({ crawl, label, answered }));
