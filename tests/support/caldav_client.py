#!/usr/bin/env python3
"""Another CalDAV client, as a phone's task program would use the collection.

Built on python3-caldav and python3-icalendar, so it reads and writes our
entries with parsers that are not ours. The password comes from the
environment (LUMIRO_TEST_PASSWORD), never from the command line.

Usage: caldav_client.py SERVER_URL USER COLLECTION_URL ACTION [ARGS]
  list                       one line per task: SUMMARY|STATUS|DUE (YYYY-MM-DD or empty)
  complete SUMMARY NEW       renames the task titled SUMMARY to NEW and marks it done
  add SUMMARY DUE            a new task due on DUE (YYYY-MM-DD)
"""

import datetime
import os
import sys

import caldav


def todos(calendar):
    return calendar.todos(include_completed=True)


def component(todo):
    return todo.icalendar_component


def due_text(vtodo):
    due = vtodo.get("DUE")
    if due is None:
        return ""
    value = due.dt
    if isinstance(value, datetime.datetime):
        value = value.date()
    return value.isoformat()


def main(argv):
    server, user, collection, action, *args = argv[1:]
    client = caldav.DAVClient(url=server, username=user, password=os.environ["LUMIRO_TEST_PASSWORD"])
    calendar = client.calendar(url=collection)
    if action == "list":
        lines = []
        for todo in todos(calendar):
            vtodo = component(todo)
            lines.append("%s|%s|%s" % (vtodo.get("SUMMARY", ""), vtodo.get("STATUS", ""), due_text(vtodo)))
        print("\n".join(sorted(lines)))
        return 0
    if action == "complete":
        summary, renamed = args
        for todo in todos(calendar):
            vtodo = component(todo)
            if str(vtodo.get("SUMMARY", "")) == summary:
                now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                for name in ("SUMMARY", "STATUS", "COMPLETED", "LAST-MODIFIED", "PERCENT-COMPLETE"):
                    vtodo.pop(name, None)
                vtodo.add("SUMMARY", renamed)
                vtodo.add("STATUS", "COMPLETED")
                vtodo.add("COMPLETED", now)
                vtodo.add("PERCENT-COMPLETE", 100)
                vtodo.add("LAST-MODIFIED", now)
                todo.save()
                return 0
        print("no task titled %r" % summary, file=sys.stderr)
        return 1
    if action == "add":
        summary, due = args
        calendar.save_todo(summary=summary, due=datetime.date.fromisoformat(due))
        return 0
    print("unknown action %r" % action, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
