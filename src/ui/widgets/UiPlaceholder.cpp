// Replaced as widgets land.
