// Sorting a large folder with a locale collator costs about a microsecond per comparison, seconds
// for a hundred thousand names. Names of printable ASCII get a sort key instead, built from the
// collator's own order of those characters, whose plain comparison orders them as the collator
// does (numeric digit runs, case ignored). Any other name sends the whole list to the collator.

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
const isDigit = (code: number) => code >= 48 && code <= 57;

/** For each printable ASCII code, the character that stands for its rank in the collator's order. */
type AsciiOrder = string[];

const orders = new WeakMap<Intl.Collator, AsciiOrder>();

function asciiOrder(collator: Intl.Collator): AsciiOrder {
  let order = orders.get(collator);
  if (order) return order;
  const chars = Array.from({ length: 95 }, (_, i) => String.fromCharCode(0x20 + i));
  chars.sort(collator.compare);
  order = [];
  let rank = 0;
  chars.forEach((char, i) => {
    if (i > 0 && collator.compare(chars[i - 1] ?? "", char) !== 0) rank += 1;
    (order as AsciiOrder)[char.charCodeAt(0)] = String.fromCharCode(0x21 + rank);
  });
  orders.set(collator, order);
  return order;
}

// Keys stay one byte a character and are built by joining, so they compare as flat strings.
function sortKey(name: string, order: AsciiOrder): string {
  const parts: string[] = [];
  const digitRank = order[48] ?? "";
  for (let i = 0; i < name.length;) {
    const code = name.charCodeAt(i);
    if (!isDigit(code)) {
      parts.push(order[code] ?? "");
      i += 1;
      continue;
    }
    let start = i;
    while (start < name.length - 1 && name.charCodeAt(start) === 48 && isDigit(name.charCodeAt(start + 1)))
      start += 1;
    let end = start;
    while (end < name.length && isDigit(name.charCodeAt(end))) end += 1;
    // A digit run compares by value: leading zeros dropped, then its length, then its digits.
    const digits = name.slice(start, end);
    parts.push(digitRank, String.fromCharCode(0x80 + Math.min(digits.length, 0x7f)), digits);
    i = end;
  }
  return parts.join("");
}

/**
 * Sort keys whose plain comparison has the sign of `collator.compare`, or null when a name is not
 * plain ASCII and only the collator will do.
 */
export function nameSortKeys(names: readonly string[], collator: Intl.Collator): string[] | null {
  if (!names.every((name) => PRINTABLE_ASCII.test(name))) return null;
  const order = asciiOrder(collator);
  return names.map((name) => sortKey(name, order));
}
