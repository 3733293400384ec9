// Writes the client lists in this folder as a spreadsheet program saves them:
// each sheet is built here as a flat OpenDocument file (.fods) whose cells hold
// real dates and numbers in the number formats of the sheet's language, and
// LibreOffice itself (soffice --headless) saves it as CSV with its cell
// contents as shown. The .csv files are committed; run this only to make them
// again:  node e2e/csv-files/make.mjs   (from web/, LibreOffice installed)
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { formats, sheets, str } from "./sheets.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function cellXml(cell) {
  if (typeof cell === "string") cell = str(cell);
  if ("text" in cell) return `<table:table-cell office:value-type="string"><text:p>${escape(cell.text)}</text:p></table:table-cell>`;
  if ("date" in cell)
    return `<table:table-cell table:style-name="${cell.style}" office:value-type="date" office:date-value="${cell.date}"/>`;
  return `<table:table-cell table:style-name="${cell.style}" office:value-type="float" office:value="${cell.float}"/>`;
}

function fods(sheet) {
  const used = new Set(sheet.rows.flat().flatMap((cell) => (typeof cell === "object" && cell.style ? [cell.style] : [])));
  const styles = [...used].map(
    (name) => `${formats[name]}\n<style:style style:name="${name}" style:family="table-cell" style:data-style-name="${name}"/>`,
  );
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
${styles.join("\n")}
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Clients">
${sheet.rows.map((row) => `<table:table-row>${row.map(cellXml).join("")}</table:table-row>`).join("\n")}
</table:table></office:spreadsheet></office:body></office:document>
`;
}

const work = mkdtempSync(join(tmpdir(), "tovarelle-csv-files-"));
try {
  // A profile of its own, so that a user's LibreOffice settings play no part.
  const profile = join(work, "profile");
  mkdirSync(profile);
  for (const separator of new Set(sheets.map((sheet) => sheet.separator))) {
    const files = sheets
      .filter((sheet) => sheet.separator === separator)
      .map((sheet) => {
        const path = join(work, sheet.file.replace(/\.csv$/, ".fods"));
        writeFileSync(path, fods(sheet));
        return path;
      });
    // Field separator, text delimiter ("), UTF-8, from line 1, no column formats,
    // language: the cells' own formats.
    const filter = `csv:Text - txt - csv (StarCalc):${separator.charCodeAt(0)},34,76,1,,0`;
    execFileSync(
      "soffice",
      [`-env:UserInstallation=file://${profile}`, "--headless", "--convert-to", filter, "--outdir", join(work, "out"), ...files],
      { stdio: "inherit" },
    );
  }
  for (const sheet of sheets) renameSync(join(work, "out", sheet.file), join(here, sheet.file));
} finally {
  rmSync(work, { recursive: true, force: true });
}
