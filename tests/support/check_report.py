#!/usr/bin/env python3
"""Checks a batch report (zendrafix convert --report) against the fields docs/report.md documents:
every documented field present with its documented type, and no field the document does not name.
Usage: check_report.py REPORT.json docs/report.md; prints one line per problem, exits 1 on any."""
import json
import re
import sys

TYPES = {
    "string": lambda v: isinstance(v, str),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
    "array": lambda v: isinstance(v, list),
    "object": lambda v: isinstance(v, dict),
    "null": lambda v: v is None,
}


def documented_tables(text):
    """{section title: {field: [type names]}} for every table of fields in the document."""
    tables, title = {}, None
    for line in text.splitlines():
        if line.startswith("## "):
            title = line[3:].strip()
            continue
        m = re.match(r"\|\s*`([a-z_]+)`\s*\|\s*([a-z ]+?)\s*\|", line)
        if m and title:
            tables.setdefault(title, {})[m.group(1)] = m.group(2).split(" or ")
    return tables


def check(obj, fields, where, problems):
    if not isinstance(obj, dict):
        problems.append(f"{where}: not an object")
        return
    for name in sorted(set(obj) - set(fields)):
        problems.append(f"{where}: field '{name}' is not documented")
    for name, types in fields.items():
        if name not in obj:
            problems.append(f"{where}: documented field '{name}' is missing")
        elif not any(TYPES[t](obj[name]) for t in types):
            problems.append(f"{where}.{name}: {obj[name]!r} is not {' or '.join(types)}")


def main():
    report = json.load(open(sys.argv[1], encoding="utf-8"))
    tables = documented_tables(open(sys.argv[2], encoding="utf-8").read())
    problems = []
    check(report, tables["The object"], "report", problems)
    for i, entry in enumerate(report.get("files", [])):
        check(entry, tables["Each file (`files[]`)"], f"files[{i}]", problems)
    check(report.get("totals"), tables["Totals (`totals`)"], "totals", problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
