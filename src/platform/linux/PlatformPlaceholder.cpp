// Replaced as platform services land.
