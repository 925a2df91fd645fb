#!/usr/bin/env python3
"""Writes local_time_cases.txt: local times computed by Python's zoneinfo from
the system's time-zone files (their transitions and the POSIX rule they carry
for the years after the last one), for local_time_test.cc to check against.

Rerun after a tzdata update changes the listed zones:
    python3 support/src/local_time_cases.py > support/src/local_time_cases.txt

Rows (fields separated by one blank):
  I <zone> <instant> <iso text> <instant of its wall clock> <+1 day> <-1 day>
      every transition from 1970 to 2100 one second before, at and after it,
      and sampled instants; "instant of its wall clock" is the earlier
      instant when the wall-clock time occurs twice.
  L <zone> <YYYY-MM-DDTHH:MM:SS> <instant>
      the first, middle and last wall-clock time of every gap and overlap:
      a repeated time gives the earlier instant, a missing one the instant
      moved on by the gap's length.
  D <zone> <YYYY-MM-DD> <0|1>
      whether the local calendar has that day (the days of each transition).
Lines that begin with "#" are comments.
"""

import datetime
import random
import sys
import zoneinfo

ZONES = [
    "Europe/Berlin",
    "America/New_York",
    "Australia/Lord_Howe",
    "Asia/Kathmandu",
    "Pacific/Apia",
    "America/Sao_Paulo",
    "Asia/Tehran",
    "UTC",
]
FIRST = 0  # 1970-01-01T00:00:00Z
LAST = 4133980800  # 2101-01-01T00:00:00Z
SAMPLES = 150
STEP = 3600  # no zone changes its offset twice within an hour

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1)


def offset(zone, instant):
    return int(datetime.datetime.fromtimestamp(instant, zone).utcoffset().total_seconds())


def transitions(zone):
    """(instant, offset before, offset after) of every offset change."""
    found = []
    before = offset(zone, FIRST)
    t = FIRST
    while t < LAST:
        after = offset(zone, t + STEP)
        if after != before:
            lo, hi = t, t + STEP  # offset(lo) == before, offset(hi) == after
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset(zone, mid) == before:
                    lo = mid
                else:
                    hi = mid
            found.append((hi, before, after))
            before = after
        t += STEP
    return found


def wall(zone, instant):
    return datetime.datetime.fromtimestamp(instant, zone).replace(tzinfo=None)


def instant_of_wall(zone, naive):
    # fold=0: the earlier of a repeated time; in a gap, the offset before it.
    return int(naive.replace(tzinfo=zone, fold=0).timestamp())


def iso(zone, instant):
    local = datetime.datetime.fromtimestamp(instant, zone)
    text = local.strftime("%Y-%m-%dT%H:%M:%S")
    off = int(local.utcoffset().total_seconds())
    if off == 0:
        return text + "Z"
    sign = "-" if off < 0 else "+"
    off = abs(off)
    text += "%s%02d:%02d" % (sign, off // 3600, off // 60 % 60)
    if off % 60:
        text += ":%02d" % (off % 60)
    return text


def day_exists(zone, day):
    """Whether some instant of the zone falls on that local day."""
    start = datetime.datetime.combine(day, datetime.time())
    # Every instant whose local date is `day` lies within a day and a half of
    # its start read as UTC.
    lo = int((start - EPOCH).total_seconds()) - 30 * 3600
    hi = lo + 84 * 3600
    return any(wall(zone, t).date() == day for t in range(lo, hi, 900))


def tzdata_version():
    try:
        with open("/usr/share/zoneinfo/tzdata.zi") as f:
            return f.readline().split()[-1]
    except OSError:
        return "of unknown version"


def main():
    rng = random.Random(20380701)
    out = sys.stdout
    out.write("# Written by local_time_cases.py from tzdata %s.\n" % tzdata_version())
    for name in ZONES:
        zone = zoneinfo.ZoneInfo(name)
        changes = transitions(zone)
        instants = set()
        days = set()
        for t, before, after in changes:
            instants.update((t - 1, t, t + 1))
            # The local days on either side and those in between (a skipped day).
            ends = sorted((wall(zone, t - 1).date(), wall(zone, t).date()))
            day = ends[0]
            while day <= ends[1]:
                days.add(day)
                day += datetime.timedelta(days=1)
            # The wall-clock times the change skips or repeats: [t + lower, t + upper).
            lower, upper = sorted((before, after))
            start = EPOCH + datetime.timedelta(seconds=t + lower)
            for delta in (0, (upper - lower) // 2, upper - lower - 1):
                naive = start + datetime.timedelta(seconds=delta)
                out.write("L %s %s %d\n" % (name, naive.strftime("%Y-%m-%dT%H:%M:%S"),
                                            instant_of_wall(zone, naive)))
        instants.update(rng.randrange(FIRST, LAST) for _ in range(SAMPLES))
        for t in sorted(instants):
            naive = wall(zone, t)
            day = datetime.timedelta(days=1)
            out.write("I %s %d %s %d %d %d\n" % (name, t, iso(zone, t), instant_of_wall(zone, naive),
                                                 instant_of_wall(zone, naive + day),
                                                 instant_of_wall(zone, naive - day)))
        for d in sorted(days):
            out.write("D %s %s %d\n" % (name, d.isoformat(), 1 if day_exists(zone, d) else 0))


if __name__ == "__main__":
    main()
