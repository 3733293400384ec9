// Writes the program's machine-readable copyright file (the Debian copyright format): the
// program's own licence, then every component the installed files carry, each with its
// notice and licence text as the component ships them:
//  - SQLCipher and SQLite, compiled into the executable from the pinned amalgamation;
//  - the header-only C++ libraries compiled in, from their Debian packages' own files;
//  - the npm packages the built page bundles, as the page's build found them
//    (web/tools/bundle-packages.ts), so a new dependency can't be left out.
// A component whose licence text can't be found fails the build.
//   node packaging/copyright.mjs <repository> <bundle-packages.json> <output>
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [root, bundleList, output] = process.argv.slice(2);
const AMALGAMATION = "node_modules/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation";
// Header-only libraries whose code the native build compiles in, by Debian package.
const HEADER_LIBRARIES = [
  { package: "nlohmann-json3-dev", files: "/usr/include/nlohmann/*", name: "JSON for Modern C++" },
  { package: "libasio-dev", files: "/usr/include/asio/*", name: "Asio" },
];

function fail(message) {
  console.error(`copyright: ${message}`);
  process.exit(1);
}

// A licence text as a field's continuation lines: one space in front, "." for a blank line.
function body(text) {
  const lines = text.replace(/\r\n?/g, "\n").replace(/\t/g, "    ").trimEnd().split("\n");
  while (lines.length && !lines[0].trim()) lines.shift();
  return lines.map((l) => (l.trim() ? ` ${l.trimEnd()}` : " .")).join("\n");
}

function paragraph(fields) {
  return Object.entries(fields)
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => `${k}: ${v}`)
    .join("\n");
}

// The licence expression of package.json in the copyright format's words.
function licenceName(expr) {
  return String(expr).replace(/[()]/g, "").replace(/ OR /g, " or ").replace(/ AND /g, " and ");
}

function own() {
  return paragraph({
    "Files": "*",
    "Copyright": "2026 The Tovarelle authors",
    "License": `LicenseRef-proprietary\n${body(`All rights reserved.

Tovarelle is not free software: no licence is granted to copy, change or pass it on
beyond what the copyright holders allow. The components listed below are under their own
licences, which apply to them and are not changed by this one.`)}`,
  });
}

function sqlcipher() {
  const dir = path.join(root, AMALGAMATION);
  const source = readFileSync(path.join(dir, "sqlite3.c"), "latin1");
  const version = source.match(/#define CIPHER_VERSION_NUMBER ([\d.]+)/)?.[1];
  const sqlite = source.match(/#define SQLITE_VERSION\s+"([\d.]+)"/)?.[1];
  const holders = [...new Set(source.match(/Copyright \(c\) [\d, -]+ZETETIC LLC/g) ?? [])];
  // The first comment that carries SQLCipher's notice, as its licence asks binary copies to
  // reproduce it; and SQLite's own dedication to the public domain.
  const notice = source.match(/\/\*\n\*\* SQLCipher\n[\s\S]*?\*\* (Copyright \(c\)[^\n]*ZETETIC LLC\n[\s\S]*?)\*\//)?.[1];
  const blessing = source.match(/\*\* (The author disclaims copyright[\s\S]*?)\*{10}/)?.[1];
  if (!version || !sqlite || !holders.length || !notice || !blessing)
    fail(`the SQLCipher notice is not where it was in ${dir}/sqlite3.c`);
  const unstar = (t) => t.replace(/^\*\*( |$)/gm, "").trim();
  return paragraph({
    "Files": `${AMALGAMATION}/*`,
    "Copyright": holders.map((h) => h.replace(/^Copyright \(c\) /, "")).join("\n ") +
      "\n The SQLite authors, who disclaim copyright",
    "Comment": `SQLCipher ${version}, on SQLite ${sqlite}, compiled into the executable.`,
    "License": `BSD-3-Clause and public-domain\n${body(
      `${unstar(notice)}\n\nSQLite:\n\n${unstar(blessing)}`)}`,
  });
}

// A Debian copyright file's paragraphs, as field maps.
function paragraphs(text) {
  return text.split(/\n\s*\n/).map((p) => {
    const fields = {};
    let key = null;
    for (const line of p.split("\n")) {
      if (/^\s/.test(line) && key) fields[key] += `\n${line}`;
      else if (/^[\w-]+:/.test(line)) {
        key = line.slice(0, line.indexOf(":"));
        fields[key] = line.slice(key.length + 1).trim();
      }
    }
    return fields;
  });
}

function headerLibrary(lib) {
  const file = `/usr/share/doc/${lib.package}/copyright`;
  if (!existsSync(file)) fail(`${file} is missing: is ${lib.package} installed?`);
  const all = paragraphs(readFileSync(file, "utf8"));
  const main = all.find((p) => p.Files === "*");
  const name = main?.License?.split("\n")[0];
  const text = all.find((p) => !p.Files && p.License?.split("\n")[0] === name)?.License;
  if (!main?.Copyright || !text || !text.includes("\n")) fail(`no licence text for ${lib.package} in ${file}`);
  const version = execFileSync("dpkg-query", ["-W", "-f=${Version}", lib.package], { encoding: "utf8" });
  return paragraph({
    "Files": lib.files,
    "Copyright": main.Copyright,
    "Comment": `${lib.name}, compiled in from the headers of Debian's ${lib.package} ${version}.`,
    "License": text,
  });
}

function licenceFile(dir) {
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return name && readFileSync(path.join(dir, name), "utf8");
}

function npmPackage({ id, dir }) {
  const manifest = JSON.parse(readFileSync(path.join(dir, "package.json"), "utf8"));
  const text = licenceFile(dir);
  if (!manifest.license || !text) fail(`${id} (${dir}) names no licence or ships no licence file`);
  const holders = [...new Set(text.match(/^\s*(Copyright|\(c\)|©).*$/gim) ?? [])]
    .map((l) => l.trim().replace(/^(Copyright\s*)?(\(c\)|©)?\s*/i, ""));
  const author = typeof manifest.author === "string" ? manifest.author : manifest.author?.name;
  return paragraph({
    "Files": `web/node_modules/${manifest.name}/*`,
    "Copyright": (holders.length ? holders : [author ?? `The ${manifest.name} authors`]).join("\n "),
    "Comment": `${manifest.name} ${manifest.version}, bundled into the built-in page.`,
    "License": `${licenceName(manifest.license)}\n${body(text)}`,
  });
}

function pagePackages() {
  if (!existsSync(path.join(root, "web/package.json"))) return [];
  if (!existsSync(bundleList)) fail(`${bundleList} is missing: build the page first`);
  return JSON.parse(readFileSync(bundleList, "utf8")).map(npmPackage);
}

const header = paragraph({
  "Format": "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
  "Upstream-Name": "Tovarelle",
  "Comment": "The program and what its files carry of others: SQLCipher and SQLite, two\n" +
    " header-only C++ libraries and the npm packages bundled into its page. The libraries\n" +
    " it loads from the system are in packages of their own, with their own notices.",
});
const text = [header, own(), sqlcipher(), ...HEADER_LIBRARIES.map(headerLibrary), ...pagePackages()]
  .join("\n\n") + "\n";
if (!existsSync(output) || readFileSync(output, "utf8") !== text) writeFileSync(output, text);
