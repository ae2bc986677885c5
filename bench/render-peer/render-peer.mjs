// The peer of scripts/bench-render-jdk: the same URLs rendered by a bare
// puppeteer-core script in the same Chromium, four pages at once, each
// settled at networkidle0 and its DOM read.
//   node bench/render-peer/render-peer.mjs CHROMIUM URL_FILE
import { readFileSync } from "node:fs";
import puppeteer from "puppeteer-core";

const [chrome, list] = process.argv.slice(2);
const urls = readFileSync(list, "utf8").split("\n").filter(Boolean);
const browser = await puppeteer.launch({ executablePath: chrome, headless: true, args: ["--no-sandbox"] });
const start = performance.now();
let next = 0;
let done = 0;
await Promise.all([0, 1, 2, 3].map(async () => {
  const page = await browser.newPage();
  while (next < urls.length) {
    const url = urls[next++];
    if (await page.goto(url, { waitUntil: "networkidle0" }).catch(() => null)) done++;
    await page.content();
  }
}));
const secs = (performance.now() - start) / 1000;
console.log(`${done} ${secs.toFixed(2)}`);
await browser.close();
