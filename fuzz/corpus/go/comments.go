package p // trailing

/* block
   comment */
var x = 1 /* inline */ + 2 // end
/* at EOF without newline */