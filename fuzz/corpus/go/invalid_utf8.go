package p

// ÿş in a comment
var _ = 1
