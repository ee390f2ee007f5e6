# Writes the start-time benchmark's tree as LDIF: o=tally, one counter
# (ou=region) above UNITS counters (ou=uK), each above TEAMS counters
# (ou=tK), the ENTRIES counted persons spread evenly over the teams. Every
# counter carries its true count. Variables: entries, units, teams.
function counter(dn, rdn, value) {
  printf "dn: %s\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: %s\nqvTallyCount: %d\n\n", dn, rdn, value
}
BEGIN {
  if (units == 0) units = 10
  if (teams == 0) teams = 10
  per = int(entries / (units * teams))
  printf "dn: o=tally\nobjectClass: organization\no: tally\n\n"
  counter("ou=region,o=tally", "region", per * units * teams)
  for (u = 0; u < units; u++) {
    unit = "ou=u" u ",ou=region,o=tally"
    counter(unit, "u" u, per * teams)
    for (t = 0; t < teams; t++) {
      team = "ou=t" t "," unit
      counter(team, "t" t, per)
      for (p = 0; p < per; p++)
        printf "dn: cn=p%d,%s\nobjectClass: person\nobjectClass: qvTallied\ncn: p%d\nsn: s\n\n", p, team, p
    }
  }
}
