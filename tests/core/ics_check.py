#!/usr/bin/env python3
"""Reads a calendar file we exported with another program's parser.

Usage: ics_check.py FILE KIND COUNT RRULES ALARMS ALARM_DAYS
KIND is VTODO or VEVENT; COUNT, RRULES and ALARMS are how many entries,
repeat rules and reminders the file must hold. Prints what is wrong and
exits 1, or exits 0.

       ics_check.py --rules FILE
FILE holds one "YYYYMMDD RRULE [YYYYMMDD,...]" line per rule (the DTSTART,
the rule we write with it and the days its EXDATE leaves out); prints, for each, the first five dates python-dateutil
computes, "YYYY-MM-DD" separated by blanks, one line per rule.
"""
import datetime
import sys


def rules(path):
    try:
        from dateutil import rrule
    except ImportError:
        print("ics_check.py: the Python module 'dateutil' is missing "
              "(Debian package python3-dateutil, see scripts/setup)")
        return 2
    for line in open(path, encoding="utf-8").read().splitlines()[:1000]:
        fields = line.split(" ")[:3]
        start, text = fields[0], fields[1]
        dtstart = datetime.datetime.strptime(start, "%Y%m%d")
        series = rrule.rruleset()
        series.rrule(rrule.rrulestr(text, dtstart=dtstart))
        if len(fields) == 3:
            for day in fields[2].split(",")[:1000]:
                series.exdate(datetime.datetime.strptime(day, "%Y%m%d"))
        dates = []
        for date in series:
            dates.append(date.strftime("%Y-%m-%d"))
            if len(dates) == 5:
                break
        print(" ".join(dates))
    return 0


if len(sys.argv) == 3 and sys.argv[1] == "--rules":
    sys.exit(rules(sys.argv[2]))

try:
    import icalendar
except ImportError:
    print("ics_check.py: the Python module 'icalendar' is missing "
          "(Debian package python3-icalendar, see scripts/setup)")
    sys.exit(2)


def main():
    path, kind, count, rrules, alarms, alarm_days = sys.argv[1:7]
    count, rrules, alarms, alarm_days = int(count), int(rrules), int(alarms), int(alarm_days)
    raw = open(path, "rb").read()
    problems = []

    if not raw.endswith(b"\r\n"):
        problems.append("the file does not end in CRLF")
    lines = raw.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if b"\n" in line or b"\r" in line:
            problems.append(f"line {number} has a bare line end")
        if len(line) > 75:
            problems.append(f"line {number} has {len(line)} octets")
        # A fold inside a multi-byte character leaves a line that is not UTF-8 by itself.
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"line {number} is not UTF-8 on its own")

    calendar = icalendar.Calendar.from_ical(raw)
    if str(calendar.get("VERSION")) != "2.0":
        problems.append("VERSION is not 2.0")
    if not calendar.get("PRODID"):
        problems.append("no PRODID")
    entries = calendar.walk(kind)
    if len(entries) != count:
        problems.append(f"{len(entries)} {kind} entries, expected {count}")
    if kind == "VEVENT" and calendar.walk("VTODO") or kind == "VTODO" and calendar.walk("VEVENT"):
        problems.append("entries of the other kind")

    uids = set()
    seen_rules = 0
    seen_alarms = 0
    for entry in entries:
        uid = str(entry.get("UID"))
        if uid in uids:
            problems.append(f"UID {uid} twice")
        uids.add(uid)
        if not str(entry.get("SUMMARY", "")):
            problems.append(f"{uid}: no SUMMARY")
        for name in ("DTSTART", "DUE", "DTEND"):
            if name in entry:
                value = entry.decoded(name)
                if isinstance(value, datetime.datetime) or not isinstance(value, datetime.date):
                    problems.append(f"{uid}: {name} is not a DATE")
        if kind == "VEVENT" and entry.decoded("DTEND") - entry.decoded("DTSTART") != datetime.timedelta(days=1):
            problems.append(f"{uid}: the event does not last one day")
        if "RRULE" in entry:
            seen_rules += 1
            rule = entry.get("RRULE")
            if rule.get("FREQ", [None])[0] not in ("DAILY", "WEEKLY", "MONTHLY", "YEARLY"):
                problems.append(f"{uid}: RRULE has no known FREQ: {rule.to_ical()!r}")
            if "DTSTART" not in entry:
                problems.append(f"{uid}: RRULE without DTSTART")
        priority = int(entry.get("PRIORITY", 0))
        if priority not in (1, 5, 9):
            problems.append(f"{uid}: PRIORITY {priority}")
        for alarm in entry.walk("VALARM"):
            seen_alarms += 1
            if str(alarm.get("ACTION")) != "DISPLAY":
                problems.append(f"{uid}: alarm action {alarm.get('ACTION')}")
            if alarm.decoded("TRIGGER") != -datetime.timedelta(days=alarm_days):
                problems.append(f"{uid}: alarm trigger {alarm.decoded('TRIGGER')}")
    if seen_rules != rrules:
        problems.append(f"{seen_rules} repeat rules, expected {rrules}")
    if seen_alarms != alarms:
        problems.append(f"{seen_alarms} alarms, expected {alarms}")

    for problem in problems[:30]:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
