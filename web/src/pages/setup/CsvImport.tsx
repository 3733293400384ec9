// Setting up a workspace from a CSV file: choose the file, check how each
// column will be read, then create the fields and import the clients.
//
//   upload ──file read──▶ review ──import──▶ done ──"Open workspace"──▶ onDone
//     ▲        Back         │
//     └─────────────────────┘
//
// complete_setup and import_clients are two calls. When the first succeeded
// and a later one failed, the fields exist and setup is complete, but the
// import is one transaction and stored nothing: the review is then locked
// (changing a column would no longer match the created fields), the button
// retries only the import, and "Open workspace" leads on without the clients.
import { useEffect, useRef, useState } from "react";
import type { DragEvent } from "react";
import { CheckCircle2, Upload } from "lucide-react";
import { Button, ErrorText, Input, Select, Status, cx } from "../../components";
import { useStepFocus } from "../../components/focus";
import { useKeyboardScroll } from "../../components/useKeyboardScroll";
import { api, errorText } from "../../lib/api";
import { columnFieldInput } from "../../lib/csvConvert";
import type { ColumnPlan, ColumnUse } from "../../lib/csvGuess";
import { openCsvFile, problemKey, type CsvReader } from "../../lib/csvRead";
import { fieldKindLabels, fieldKinds } from "../../lib/format";
import type { Field, FieldKind } from "../../lib/types";
import { SetupFrame } from "./SetupFrame";

/** The largest file the screen reads: 50 MiB. */
export const maxCsvBytes = 52_428_800;
const maxListedProblems = 50;

export interface CsvImportProps {
  onBack: () => void;
  onDone: () => void;
}

interface Summary {
  imported: number;
  skipped: number;
  emptied: number;
  problems: string[];
}

type Step = "upload" | "review" | "done";

const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

export function delimiterWord(delimiter: string): string {
  if (delimiter === "\t") return "tab";
  if (delimiter === ";") return "semicolon";
  if (delimiter === ",") return "comma";
  return delimiter;
}

/** Reads a chosen file up to its review; fails with a text. `progress` hears the share done. */
export async function readChosenFile(file: File, progress?: (share: number) => void): Promise<CsvReader> {
  if (file.size > maxCsvBytes) throw new Error("That file is larger than 50 MB.");
  return openCsvFile(file, progress);
}

export function CsvImport({ onBack, onDone }: CsvImportProps) {
  const [step, setStep] = useState<Step>("upload");
  const [fileName, setFileName] = useState("");
  const [reader, setReader] = useState<CsvReader | null>(null);
  // Counts up with each file read: a new file's review starts afresh.
  const [readCount, setReadCount] = useState(0);
  const [plans, setPlans] = useState<ColumnPlan[]>([]);
  // The share of the chosen file read so far, while it is being read.
  const [reading, setReading] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [summary, setSummary] = useState<Summary | null>(null);
  // Set once complete_setup has succeeded: the fields it created, once read.
  const [setupDone, setSetupDone] = useState(false);
  const [createdFields, setCreatedFields] = useState<Field[] | null>(null);
  useStepFocus(step);
  const inputRef = useRef<HTMLInputElement>(null);

  const readFile = async (file: File | undefined) => {
    if (!file || busy) return;
    setError("");
    setBusy(true);
    setReading(0);
    try {
      const read = await readChosenFile(file, setReading);
      setReader(read);
      setReadCount((n) => n + 1);
      setPlans(read.outline.plans);
      setFileName(file.name);
      setStep("review");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      setReading(null);
    }
  };

  // The file read last keeps its cells until another is read or the screen goes.
  useEffect(() => () => reader?.close(), [reader]);

  const fieldColumns = plans.filter((p) => p.include && p.use === "field");
  const visitColumns = plans.filter((p) => p.include && p.use !== "field");

  const runImport = async () => {
    if (!reader || busy) return;
    setBusy(true);
    setError("");
    try {
      if (!setupDone) {
        await api.completeSetup(fieldColumns.map(columnFieldInput));
        setSetupDone(true);
      }
      let fields = createdFields;
      if (!fields) {
        fields = await api.getFields(false);
        setCreatedFields(fields);
      }
      const built = await reader.importRows(fieldColumns, visitColumns, fields);
      const answer = await api.importClients(built.rows);
      setSummary({
        imported: answer.imported,
        skipped: answer.skipped,
        emptied: built.problems.length,
        problems: [...answer.problems, ...built.problems].slice(0, maxListedProblems),
      });
      setStep("done");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  if (step === "done" && summary) return <DoneStep summary={summary} onDone={onDone} />;

  if (step === "review" && reader) {
    const { outline } = reader;
    const noFieldColumn = fieldColumns.length === 0;
    // While the import after a successful setup still runs it may yet succeed:
    // what to do without the clients is said only once it has failed.
    const importFailed = setupDone && !busy;
    return (
      <SetupFrame
        footer={
          <>
            <Button disabled={busy || setupDone} onClick={() => (setError(""), setStep("upload"))}>
              Back
            </Button>
            {/* A status: unticking a column changes the counts, which a screen reader then says. */}
            <Status className="mr-auto text-sm text-zinc-500" text={`${fieldColumns.length} fields, ${outline.rowCount} clients`} />
            {importFailed && <Button onClick={onDone}>Open workspace</Button>}
            <Button variant="primary" disabled={busy || noFieldColumn} onClick={() => void runImport()}>
              {busy ? "Importing…" : setupDone ? "Import clients" : "Create workspace and import"}
            </Button>
          </>
        }
      >
        <h1 className="text-xl font-semibold text-zinc-900">Check the columns</h1>
        <p className="mt-2 text-sm text-zinc-600">
          {fileName}: {outline.rowCount} rows, {outline.headers.length} columns ({delimiterWord(outline.delimiter)}
          -separated, {outline.encoding}). Check how each column is read. The first column is used as the client's
          name.
        </p>
        <ReviewTable key={readCount} plans={plans} reader={reader} locked={busy || setupDone} onChange={setPlans} />
        {importFailed && (
          <p className="mt-4 text-sm text-zinc-600">
            The workspace and its fields were created, but the clients weren't imported. Try the import again, or
            open the workspace without them.
          </p>
        )}
        <ErrorText
          className="mt-4"
          text={noFieldColumn ? "Choose at least one column to import as a client field." : error}
        />
      </SetupFrame>
    );
  }

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    void readFile(e.dataTransfer.files[0]);
  };

  return (
    <SetupFrame
      footer={
        <Button className="mr-auto" disabled={busy} onClick={onBack}>
          Back
        </Button>
      }
    >
      <h1 className="text-xl font-semibold text-zinc-900">Import clients from a CSV file</h1>
      <p className="mt-2 text-sm text-zinc-600">
        Export your client list from Excel or another program as CSV. The first line must contain the column names.
        Each column becomes a field, and each row becomes a client. Last and next visit dates go to the visit
        history.
      </p>
      <div
        data-testid="csv-drop-zone"
        onDragOver={(e) => {
          e.preventDefault();
          setDragOver(true);
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={onDrop}
        className={cx(
          "mt-6 flex flex-col items-center gap-3 rounded-xl border-2 border-dashed px-6 py-10 text-sm text-zinc-600",
          dragOver ? "border-indigo-500 bg-indigo-50" : "border-zinc-300",
        )}
      >
        <Upload className="h-8 w-8 text-zinc-400" aria-hidden="true" />
        <p>Drop a CSV file here, or</p>
        <Button variant="primary" disabled={busy} onClick={() => inputRef.current?.click()}>
          Choose CSV file
        </Button>
        {reading !== null && <ReadingProgress share={reading} />}
        <input
          ref={inputRef}
          type="file"
          aria-label="CSV file"
          accept=".csv,.txt,text/csv"
          className="hidden"
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Emptied so that choosing the same file again reads it again.
            e.target.value = "";
            void readFile(file);
          }}
        />
      </div>
      <ErrorText className="mt-4" text={error} />
    </SetupFrame>
  );
}

function ReadingProgress({ share }: { share: number }) {
  const percent = Math.min(100, Math.floor(share * 100));
  return (
    <div className="flex w-full max-w-xs flex-col items-center gap-1.5" role="status">
      <span>Reading… {percent}%</span>
      <div
        className="h-1.5 w-full overflow-hidden rounded-full bg-zinc-200"
        role="progressbar"
        aria-label="Reading the file"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="h-full rounded-full bg-indigo-600" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

interface ReviewTableProps {
  plans: ColumnPlan[];
  reader: CsvReader;
  locked: boolean;
  onChange: (plans: ColumnPlan[]) => void;
}

const useLabels: Record<ColumnUse, string> = {
  field: "Client field",
  lastVisit: "Last visit (history)",
  nextVisit: "Next visit (planned)",
};

function ReviewTable({ plans, reader, locked, onChange }: ReviewTableProps) {
  // Counting a column's unreadable cells walks every row, so a count is kept
  // per reading of the column: renaming a field doesn't recount it. A count
  // the reader has to work out arrives a moment after the table or the change.
  const [counts, setCounts] = useState(() => new Map<string, number>());
  const asked = useRef(new Set<string>());
  useEffect(() => {
    for (const plan of plans) {
      const key = problemKey(plan);
      if (!plan.include || counts.has(key) || asked.current.has(key)) continue;
      asked.current.add(key);
      const count = reader.problemCount(plan);
      const keep = (n: number) => setCounts((known) => new Map(known).set(key, n));
      if (typeof count === "number") keep(count);
      else count.then(keep, () => asked.current.delete(key));
    }
  }, [plans, reader, counts]);
  const problemCount = (plan: ColumnPlan) => counts.get(problemKey(plan)) ?? 0;

  const update = (index: number, changes: Partial<ColumnPlan>) =>
    onChange(
      plans.map((p) => {
        if (p.index === index) return { ...p, ...changes };
        // At most one column has each visit use.
        if (changes.use && changes.use !== "field" && p.use === changes.use) return { ...p, use: "field" };
        return p;
      }),
    );

  return (
    <div className="mt-6 overflow-x-auto rounded-lg border border-zinc-200">
      <table aria-label="Columns to import" className="w-full table-fixed text-sm">
        <thead className="bg-zinc-50 text-left text-xs font-medium text-zinc-500">
          <tr>
            <th className="w-16 px-3 py-2">Import</th>
            <th className="w-48 px-3 py-2">Field name</th>
            <th className="w-52 px-3 py-2">Type</th>
            <th className="w-60 px-3 py-2">Use as</th>
            <th className="px-3 py-2">Examples</th>
          </tr>
        </thead>
        <tbody className="divide-y divide-zinc-200">
          {plans.map((plan) => {
            const visit = plan.use !== "field";
            const isDate = plan.kind === "date" || plan.kind === "datetime";
            const unreadable = plan.include ? problemCount(plan) : 0;
            return (
              <tr key={plan.index} className={cx("align-top", !plan.include && "opacity-50")}>
                <td className="px-3 py-2">
                  <input
                    type="checkbox"
                    className="mt-2 h-4 w-4 accent-indigo-600"
                    aria-label={`Import column ${plan.label}`}
                    checked={plan.include}
                    disabled={locked}
                    onChange={(e) => update(plan.index, { include: e.target.checked })}
                  />
                </td>
                <td className="px-3 py-2">
                  <Input
                    aria-label={`Field name for column ${plan.index + 1}`}
                    aria-describedby={unreadable > 0 ? `csv-warning-${plan.index}` : undefined}
                    maxLength={60}
                    value={plan.label}
                    disabled={locked || visit}
                    onChange={(e) => update(plan.index, { label: e.target.value })}
                  />
                  {unreadable > 0 && (
                    <div id={`csv-warning-${plan.index}`}>
                      <Status
                        className="mt-1 text-xs text-amber-700"
                        text={`${unreadable}${plural(unreadable, " value", " values")} can't be read as ${visit ? "dates" : fieldKindLabels[plan.kind].toLowerCase()} and will be left empty`}
                      />
                    </div>
                  )}
                </td>
                <td className="px-3 py-2">
                  <Select
                    aria-label={`Type of ${plan.label}`}
                    value={plan.kind}
                    disabled={locked || visit}
                    onChange={(e) => update(plan.index, { kind: e.target.value as FieldKind })}
                  >
                    {fieldKinds.map((kind) => (
                      <option key={kind} value={kind}>
                        {fieldKindLabels[kind]}
                      </option>
                    ))}
                  </Select>
                </td>
                <td className="px-3 py-2">
                  {isDate ? (
                    <Select
                      aria-label={`Use ${plan.label} as`}
                      value={plan.use}
                      disabled={locked}
                      onChange={(e) => update(plan.index, { use: e.target.value as ColumnUse })}
                    >
                      {(Object.keys(useLabels) as ColumnUse[]).map((use) => (
                        <option key={use} value={use}>
                          {useLabels[use]}
                        </option>
                      ))}
                    </Select>
                  ) : (
                    <span className="mt-2 block text-zinc-600">Client field</span>
                  )}
                </td>
                <td className="px-3 py-2 text-xs text-zinc-600">
                  {plan.samples.length === 0 ? (
                    <span className="text-zinc-500">(empty)</span>
                  ) : (
                    plan.samples.map((sample, i) => (
                      <span key={i} className="block truncate" title={sample}>
                        {sample}
                      </span>
                    ))
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function DoneStep({ summary, onDone }: { summary: Summary; onDone: () => void }) {
  const { imported, skipped, emptied, problems } = summary;
  const problemsRef = useRef<HTMLUListElement>(null);
  useKeyboardScroll(problemsRef);
  return (
    <SetupFrame
      footer={
        <Button variant="primary" onClick={onDone}>
          Open workspace
        </Button>
      }
    >
      <div className="flex items-start gap-3">
        <CheckCircle2 className="mt-0.5 h-6 w-6 shrink-0 text-green-600" aria-hidden="true" />
        <div>
          <h1 className="text-xl font-semibold text-zinc-900">Import finished</h1>
          <p className="mt-2 text-sm text-zinc-700" data-testid="import-summary">
            <strong>{imported}</strong>
            {plural(imported, " client", " clients")} imported.
            {skipped > 0 && ` ${skipped} ${plural(skipped, "row was", "rows were")} skipped.`}
            {emptied > 0 && ` ${emptied} ${plural(emptied, "value was", "values were")} left empty.`}
          </p>
        </div>
      </div>
      {problems.length > 0 && (
        <div className="mt-4 rounded-lg border border-amber-200 bg-amber-50 p-3">
          <h2 className="text-sm font-semibold text-amber-900">What couldn't be imported</h2>
          <ul
            ref={problemsRef}
            aria-label="What couldn't be imported"
            className="selectable mt-2 max-h-64 space-y-0.5 overflow-y-auto text-xs text-amber-900 select-text"
          >
            {problems.map((problem, i) => (
              <li key={i}>{problem}</li>
            ))}
          </ul>
        </div>
      )}
      <p className="mt-4 text-sm text-zinc-600">You can change fields later under Fields, and fix clients in the list.</p>
    </SetupFrame>
  );
}
