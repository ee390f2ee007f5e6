# Writes a test tree as LDIF: o=t, REGIONS counter branches, each holding
# counter units, and ENTRIES person entries spread over the units; every fifth
# person lacks the counted class. Stored counter values are wrong on every
# second counter. Variables: entries, counters (>= 2 * regions), regions.
function counter(dn, rdn, value, n) {
  printf "dn: %s\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: %s\n", dn, rdn
  if (n % 2 == 0) printf "qvCheckCount: %d\n", value
  else printf "qvCheckCount: 0\n"
  printf "\n"
}
BEGIN {
  if (regions == 0) regions = 10
  units = int(counters / regions) - 1
  per = int((entries + regions * units - 1) / (regions * units))
  printf "dn: o=t\nobjectClass: organization\no: t\n\n"
  made = 0
  for (r = 0; r < regions; r++) {
    left = entries - made; if (left < 0) left = 0
    inRegion = per * units; if (inRegion > left) inRegion = left
    # true count of the region: the counted persons below it
    regionCount = 0
    for (u = 0; u < units; u++) {
      k = per; rest = inRegion - u * per; if (rest < k) k = rest; if (k < 0) k = 0
      regionCount += k - int((k + 4) / 5)
    }
    counter("ou=r" r ",o=t", "r" r, regionCount, r)
    for (u = 0; u < units; u++) {
      k = per; rest = inRegion - u * per; if (rest < k) k = rest; if (k < 0) k = 0
      unit = "ou=u" u ",ou=r" r ",o=t"
      counter(unit, "u" u, k - int((k + 4) / 5), u)
      for (p = 0; p < k; p++) {
        printf "dn: cn=p%d,%s\nobjectClass: person\n", p, unit
        if (p % 5 != 0) printf "objectClass: qvChecked\n"
        printf "cn: p%d\nsn: s\n\n", p
      }
      made += k
    }
  }
}
