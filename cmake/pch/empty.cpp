// The source of a precompiled-header holder: the header is all it compiles.
