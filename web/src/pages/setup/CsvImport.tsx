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
import { useMemo, useRef, useState } from "react";
import type { DragEvent } from "react";
import { CheckCircle2, Upload } from "lucide-react";
import { Button, ErrorText, Input, Select, cx } from "../../components";
import { api, errorText } from "../../lib/api";
import { readCsvFile, type ParsedCsv } from "../../lib/csv";
import { buildImportRows, columnFieldInput, columnProblems } from "../../lib/csvConvert";
import { analyseColumns, type ColumnPlan, type ColumnUse } from "../../lib/csvGuess";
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

/** Reads a chosen file into its parsed form and first column plans; fails with a text. */
export async function readChosenFile(file: File): Promise<{ parsed: ParsedCsv; plans: ColumnPlan[] }> {
  if (file.size > maxCsvBytes) throw new Error("That file is larger than 50 MB.");
  const parsed = readCsvFile(new Uint8Array(await file.arrayBuffer()));
  if (parsed.rows.length === 0) throw new Error("The file has column names but no rows.");
  return { parsed, plans: analyseColumns(parsed.headers, parsed.rows.map((row) => row.cells)) };
}

export function CsvImport({ onBack, onDone }: CsvImportProps) {
  const [step, setStep] = useState<Step>("upload");
  const [fileName, setFileName] = useState("");
  const [parsed, setParsed] = useState<ParsedCsv | null>(null);
  const [plans, setPlans] = useState<ColumnPlan[]>([]);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [summary, setSummary] = useState<Summary | null>(null);
  // Set once complete_setup has succeeded: the fields it created, once read.
  const [setupDone, setSetupDone] = useState(false);
  const [createdFields, setCreatedFields] = useState<Field[] | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  const readFile = async (file: File | undefined) => {
    if (!file || busy) return;
    setError("");
    setBusy(true);
    try {
      const read = await readChosenFile(file);
      setParsed(read.parsed);
      setPlans(read.plans);
      setFileName(file.name);
      setStep("review");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const fieldColumns = plans.filter((p) => p.include && p.use === "field");
  const visitColumns = plans.filter((p) => p.include && p.use !== "field");

  const runImport = async () => {
    if (!parsed || busy) return;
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
      const built = buildImportRows(fieldColumns, visitColumns, parsed.rows, fields);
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

  if (step === "review" && parsed) {
    const noFieldColumn = fieldColumns.length === 0;
    return (
      <SetupFrame
        footer={
          <>
            <Button disabled={busy || setupDone} onClick={() => (setError(""), setStep("upload"))}>
              Back
            </Button>
            <span className="mr-auto text-sm text-zinc-500">
              {fieldColumns.length} fields, {parsed.rows.length} clients
            </span>
            {setupDone && (
              <Button disabled={busy} onClick={onDone}>
                Open workspace
              </Button>
            )}
            <Button variant="primary" disabled={busy || noFieldColumn} onClick={() => void runImport()}>
              {busy ? "Importing…" : setupDone ? "Import clients" : "Create workspace and import"}
            </Button>
          </>
        }
      >
        <h1 className="text-xl font-semibold text-zinc-900">Check the columns</h1>
        <p className="mt-2 text-sm text-zinc-600">
          {fileName}: {parsed.rows.length} rows, {parsed.headers.length} columns ({delimiterWord(parsed.delimiter)}
          -separated, {parsed.encoding}). Check how each column is read. The first column is used as the client's
          name.
        </p>
        <ReviewTable plans={plans} rows={parsed.rows} locked={busy || setupDone} onChange={setPlans} />
        {setupDone && (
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
        <span>Drop a CSV file here, or</span>
        <Button variant="primary" disabled={busy} onClick={() => inputRef.current?.click()}>
          Choose CSV file
        </Button>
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

interface ReviewTableProps {
  plans: ColumnPlan[];
  rows: ParsedCsv["rows"];
  locked: boolean;
  onChange: (plans: ColumnPlan[]) => void;
}

const useLabels: Record<ColumnUse, string> = {
  field: "Client field",
  lastVisit: "Last visit (history)",
  nextVisit: "Next visit (planned)",
};

function ReviewTable({ plans, rows, locked, onChange }: ReviewTableProps) {
  // Counting a column's unreadable cells walks every row, so a count is kept
  // per reading of the column: renaming a field doesn't recount it.
  const counts = useMemo(() => new Map<string, number>(), [rows]);
  const problemCount = (plan: ColumnPlan) => {
    const key = `${plan.index}|${plan.include}|${plan.kind}|${plan.use}`;
    let count = counts.get(key);
    if (count === undefined) {
      count = columnProblems(plan, rows).length;
      counts.set(key, count);
    }
    return count;
  };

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
            <th className="w-48 px-3 py-2">Type</th>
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
                    maxLength={60}
                    value={plan.label}
                    disabled={locked || visit}
                    onChange={(e) => update(plan.index, { label: e.target.value })}
                  />
                  {unreadable > 0 && (
                    <p className="mt-1 text-xs text-amber-700">
                      {unreadable}
                      {plural(unreadable, " value", " values")} can't be read as{" "}
                      {visit ? "dates" : fieldKindLabels[plan.kind].toLowerCase()} and will be left empty
                    </p>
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
                    <span className="text-zinc-400">(empty)</span>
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
          <ul className="selectable mt-2 max-h-64 space-y-0.5 overflow-y-auto text-xs text-amber-900 select-text">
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
