// Records which npm packages end in the built page, for the program's copyright file
// (packaging/copyright.mjs): every package one of the bundles' modules comes from (the
// page's and the workers'), and every package a stylesheet of ours imports by name, whose
// CSS the stylesheet compiler copies in. Written beside the built page (dist-packages.json
// beside dist/) at each build, where a fresh npm ci leaves it.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

const found = new Map<string, string>(); // package folder → name@version, for this build
let outFile = "";
let root = "";

// The npm package a file belongs to: the folder right under its last node_modules (a
// package's own subfolders may carry package.json files of other names).
function packageOf(file: string): void {
  const at = file.lastIndexOf("/node_modules/");
  if (at < 0) return;
  const base = at + "/node_modules/".length;
  const parts = file.slice(base).split("/");
  const dir = file.slice(0, base) + parts.slice(0, parts[0].startsWith("@") ? 2 : 1).join("/");
  const { name, version } = JSON.parse(readFileSync(path.join(dir, "package.json"), "utf8"));
  found.set(dir, `${name}@${version}`);
}

function write(): void {
  mkdirSync(path.dirname(outFile), { recursive: true });
  const list = [...found].map(([dir, id]) => ({ id, dir })).sort((a, b) => a.id.localeCompare(b.id));
  writeFileSync(outFile, JSON.stringify(list, null, 1) + "\n");
}

export function bundlePackages(): Plugin {
  return {
    name: "tovarelle-bundle-packages",
    enforce: "pre",
    configResolved(config) {
      outFile = `${path.resolve(config.root, config.build.outDir)}-packages.json`;
      root = config.root;
    },
    // The stylesheet compiler may have replaced the imports already: read the file itself.
    transform(_code, id) {
      const file = id.split("?")[0];
      if (!file.endsWith(".css") || file.includes("/node_modules/") || !existsSync(file)) return;
      for (const [, name] of readFileSync(file, "utf8").matchAll(/@(?:import|plugin)\s+["']([^."'/][^"']*)["']/g)) {
        const pkg = name.startsWith("@") ? name.split("/").slice(0, 2).join("/") : name.split("/")[0];
        packageOf(path.join(root, "node_modules", pkg, "package.json"));
      }
    },
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type === "chunk") for (const id of chunk.moduleIds) packageOf(id.split("?")[0]);
      }
      write();
    },
  };
}
