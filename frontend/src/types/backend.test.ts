// The back end's golden answers, the same files that pin what it writes, checked against the types that the page
// reads them with: every key present with its JSON type, and no key that the type does not name. A key renamed on
// either side alone fails here or in the back end's own test.
import ts from "typescript";
import { describe, expect, it } from "vitest";
import backendSource from "./backend.ts?raw";

const goldens = import.meta.glob<string>("../../../tests/contract/answers/*.json", {
  eager: true,
  query: "?raw",
  import: "default",
});

const golden = (name: string): string | undefined => goldens[`../../../tests/contract/answers/${name}.json`];

// Each golden answer, and the type that the page gives it.
const ANSWER_TYPES: Record<string, string> = {
  "entry-symlink": "EntryRecord",
  "entry-details": "EntryDetails",
  "container-empty": "ContainerSummary",
  source: "SourceSummary",
  "source-none": "SourceSummary | null",
  "overlay-none": "OverlaySummary | null",
  "overlay-empty": "OverlaySummary | null",
  mutation: "MutationResult",
  "space-empty": "SpaceReport",
  search: "SearchResults",
  "search-empty": "SearchResults",
  space: "SpaceReport",
  export: "ExportSummary",
  clone: "CloneSummary",
  "preview-text": "FilePreview",
  "preview-binary": "FilePreview",
  snapshots: "SnapshotInfo[]",
  "snapshots-none": "SnapshotInfo[]",
  integrity: "IntegrityReport",
  "drive-started": "DriveStartResult",
  drives: "DriveInfo[]",
  disks: "DiskScan",
  "disks-none": "DiskScan",
  "app-info": "AppInfo",
  attach: "AttachResult",
  "replace-plan": "ReplacePlan",
};

const parse = (name: string, text: string) => ts.createSourceFile(name, text, ts.ScriptTarget.Latest, true);

type Declaration = ts.InterfaceDeclaration | ts.TypeAliasDeclaration;
const declarations = new Map<string, Declaration>();
for (const statement of parse("backend.ts", backendSource).statements) {
  if (ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement))
    declarations.set(statement.name.text, statement);
}

function typeNode(text: string): ts.TypeNode {
  const [alias] = parse("answer.ts", `type Answer = ${text};`).statements;
  if (!alias || !ts.isTypeAliasDeclaration(alias)) throw new Error(`not a type: ${text}`);
  return alias.type;
}

const textOf = (node: ts.Node) => node.getText(node.getSourceFile());

/** Where `value` departs from `type`, one line each; none when it fits. */
function mismatches(value: unknown, type: ts.TypeNode, at: string): string[] {
  const unlike = (expected: string) => [`${at}: ${JSON.stringify(value)} is not ${expected}`];
  switch (type.kind) {
    case ts.SyntaxKind.StringKeyword:
      return typeof value === "string" ? [] : unlike("a string");
    case ts.SyntaxKind.NumberKeyword:
      return typeof value === "number" ? [] : unlike("a number");
    case ts.SyntaxKind.BooleanKeyword:
      return typeof value === "boolean" ? [] : unlike("a boolean");
    case ts.SyntaxKind.ParenthesizedType:
      return mismatches(value, (type as ts.ParenthesizedTypeNode).type, at);
    case ts.SyntaxKind.LiteralType: {
      const literal = (type as ts.LiteralTypeNode).literal;
      if (literal.kind === ts.SyntaxKind.NullKeyword) return value === null ? [] : unlike("null");
      if (ts.isStringLiteral(literal)) return value === literal.text ? [] : unlike(textOf(literal));
      break;
    }
    case ts.SyntaxKind.UnionType: {
      const members = (type as ts.UnionTypeNode).types;
      return members.some((member) => mismatches(value, member, at).length === 0) ? [] : unlike(textOf(type));
    }
    case ts.SyntaxKind.ArrayType: {
      if (!Array.isArray(value)) return unlike("an array");
      const item = (type as ts.ArrayTypeNode).elementType;
      return value.flatMap((element, index) => mismatches(element, item, `${at}[${index}]`));
    }
    case ts.SyntaxKind.TypeReference: {
      const name = (type as ts.TypeReferenceNode).typeName;
      const declaration = ts.isIdentifier(name) ? declarations.get(name.text) : undefined;
      if (!declaration) break;
      if (ts.isTypeAliasDeclaration(declaration)) return mismatches(value, declaration.type, at);
      return objectMismatches(value, declaration, at);
    }
  }
  // A form of type that this check cannot judge must not pass unjudged.
  throw new Error(`${at}: cannot check the type ${textOf(type)}`);
}

function objectMismatches(value: unknown, declaration: ts.InterfaceDeclaration, at: string): string[] {
  const type = declaration.name.text;
  if (typeof value !== "object" || value === null || Array.isArray(value))
    return [`${at}: ${JSON.stringify(value)} is not an object (${type})`];
  if (declaration.heritageClauses) throw new Error(`${type}: cannot check a type that extends another`);
  const record = value as Record<string, unknown>;
  const found: string[] = [];
  const named = new Set<string>();
  for (const member of declaration.members) {
    if (!ts.isPropertySignature(member) || !member.type || !ts.isIdentifier(member.name))
      throw new Error(`${type}: cannot check the member ${textOf(member)}`);
    const key = member.name.text;
    named.add(key);
    if (key in record) found.push(...mismatches(record[key], member.type, `${at}.${key}`));
    else if (!member.questionToken) found.push(`${at}.${key}: missing`);
  }
  for (const key of Object.keys(record)) if (!named.has(key)) found.push(`${at}.${key}: not in ${type}`);
  return found;
}

const check = (value: unknown, type: string) => mismatches(value, typeNode(type), "answer");

describe("the back end's answers", () => {
  it.each(Object.entries(ANSWER_TYPES))("%s is a %s", (name, type) => {
    const text = golden(name);
    expect(text, `no golden answer ${name}`).toBeDefined();
    expect(check(JSON.parse(text ?? ""), type)).toEqual([]);
  });

  it("are each given a type here", () => {
    const names = Object.keys(goldens).map((path) => path.replace(/^.*\/(.*)\.json$/, "$1"));
    expect(names.sort()).toEqual(Object.keys(ANSWER_TYPES).sort());
  });

  it("fail the check when a key is missing, renamed, mistyped or unexpected", () => {
    const entry = JSON.parse(golden("entry-symlink") ?? "{}") as Record<string, unknown>;
    const source = JSON.parse(golden("source") ?? "{}") as { checkpoints: Record<string, unknown>[] };
    const { sizeBytes, ...withoutSize } = entry;
    const cases: [unknown, string, string[]][] = [
      [withoutSize, "EntryRecord", ["answer.sizeBytes: missing"]],
      [
        { ...withoutSize, size: sizeBytes },
        "EntryRecord",
        ["answer.sizeBytes: missing", "answer.size: not in EntryRecord"],
      ],
      [{ ...entry, sizeBytes: "0" }, "EntryRecord", ['answer.sizeBytes: "0" is not a number']],
      [{ ...entry, name: null }, "EntryRecord", ["answer.name: null is not a string"]],
      [
        { ...entry, kind: "folder" },
        "EntryRecord",
        ['answer.kind: "folder" is not "directory" | "file" | "symlink" | "other"'],
      ],
      [
        { ...source, checkpoints: [{ ...source.checkpoints[0], xid: true }] },
        "SourceSummary",
        ["answer.checkpoints[0].xid: true is not a number"],
      ],
      [[entry, 1], "EntryRecord[]", ["answer[1]: 1 is not an object (EntryRecord)"]],
      [{}, "OverlaySummary | null", ["answer: {} is not OverlaySummary | null"]],
    ];
    for (const [value, type, expected] of cases) expect(check(value, type)).toEqual(expected);
  });
});
