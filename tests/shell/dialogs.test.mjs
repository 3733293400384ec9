// The native file dialogs of the real window: the folder they start in, whatever the
// program's working directory, and the names the save dialog answers with.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome, windowsNamed } from "./harness.mjs";

const FILTERS = [{ name: "Tovarelle backup", extensions: ["tovarellebackup"] }];
const NAME = "tovarelle-backup-2024-03-05.tovarellebackup";

// Started from a folder of its own, which no dialog may open in.
async function launchElsewhere(home) {
  const elsewhere = path.join(home.root, "elsewhere");
  mkdirSync(elsewhere);
  const app = await App.launch(home, { cwd: elsewhere });
  await app.open();
  return app;
}

// The user's folders as xdg-user-dirs leaves them: `documents` is what user-dirs.dirs
// names (nothing when undefined), `create` whether that folder exists.
function homeWithDocuments(documents, create) {
  const home = makeHome();
  if (documents !== undefined)
    writeFileSync(path.join(home.config, "user-dirs.dirs"), `XDG_DOCUMENTS_DIR="$HOME/${documents}"\n`);
  if (create) mkdirSync(path.join(home.root, documents));
  return home;
}

describe("the file dialogs' first folder", () => {
  const cases = [
    ["Documents", "Dokumenti", true, "Dokumenti"],
    ["home: no Documents folder configured", undefined, false, ""],
    ["home: the configured Documents folder is missing", "Documents", false, ""],
  ];
  for (const [name, documents, create, expected] of cases) {
    it(name, async () => {
      const app = await launchElsewhere(homeWithDocuments(documents, create));
      try {
        const folder = path.join(app.home.root, expected);
        // The backup's save dialog is given a bare file name.
        const saved = await app.answerDialog("saveFile", [{ title: "Save backup", filters: FILTERS, defaultPath: NAME }], "Save backup");
        assert.deepEqual(saved, { ok: path.join(folder, NAME) });
        // The restore's open dialog is given nothing; the first entry of Documents is the
        // one backup there (in home, folders come first).
        if (!expected) return;
        writeFileSync(path.join(folder, "old.tovarellebackup"), "x");
        const first = ["sleep", "0.5", "key", "Down", "sleep", "0.3", "key", "Return"];
        const opened = await app.answerDialog("openFile", [{ title: "Open backup", filters: FILTERS }], "Open backup", first);
        assert.deepEqual(opened, { ok: path.join(folder, "old.tovarellebackup") });
      } finally {
        await app.close();
      }
    });
  }
});

describe("the save dialog's name", () => {
  let app, dir;
  before(async () => {
    app = await launchElsewhere(makeHome());
    dir = mkdtempSync(path.join(app.home.root, "save-"));
  });
  after(() => app?.close());

  // Starts the save dialog for `name` in `dir`, accepts it, and gives the replace
  // question's window (titled like the dialog) the key `key`. Each dialog has a title of
  // its own: a closed one may still be listed for a moment.
  let dialogs = 0;
  async function saveAndAnswerQuestion(name, key) {
    const title = `Save here ${++dialogs}`;
    await app.run(
      (options) => {
        window.__dialog = undefined;
        window.__TOVARELLE__.saveFile(options).then(
          (v) => (window.__dialog = { ok: v }),
          (e) => (window.__dialog = { err: e }),
        );
      },
      { title, filters: FILTERS, defaultPath: path.join(dir, name) },
    );
    const chooser = await app.sendToWindow(title, ["key", "Return"]);
    let question;
    for (let i = 0; i < 200 && !question; i++) {
      question = windowsNamed(`^${title}$`).find((id) => id !== chooser);
      if (!question) await sleep(50);
    }
    assert.ok(question, "the replace question is shown");
    await sleep(300);
    execFileSync("xdotool", ["windowfocus", "--sync", question, "key", key]);
    return app.waitFor(() => window.__dialog);
  }

  const taken = [
    ["a file", (p) => writeFileSync(p, "old")],
    ["a symbolic link to nothing", (p) => symlinkSync(path.join(dir, "nowhere"), p)],
  ];
  for (const [what, make] of taken) {
    it(`asks before the added extension makes the name of ${what}`, async () => {
      const stem = what.replaceAll(" ", "-");
      make(path.join(dir, `${stem}.tovarellebackup`));
      // A folder whose name starts like it: the dialog's own completion of the typed name
      // (which would ask by itself) then stops at what was typed.
      mkdirSync(path.join(dir, `${stem}-old`));
      assert.deepEqual(await saveAndAnswerQuestion(stem, "Escape"), { ok: null });
      assert.deepEqual(await saveAndAnswerQuestion(stem, "alt+r"), { ok: path.join(dir, `${stem}.tovarellebackup`) });
    });
  }

  it("refuses a name with a line break", async () => {
    for (const [i, name] of ["two\nlines", "two\nlines.tovarellebackup", "carriage\rreturn"].entries()) {
      const title = `Save lines ${i}`;
      const answer = await app.answerDialog("saveFile", [{ title, filters: FILTERS, defaultPath: path.join(dir, name) }], title);
      assert.deepEqual(answer, { err: "This file name can't be used: it contains a line break." }, JSON.stringify(name));
    }
  });
});
