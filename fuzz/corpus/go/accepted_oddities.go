package p

var x [...]int

func f(...int, int) {}

func g() {
	switch {
	default:
	default:
	}
	break L
L:
}

func init(x int) {}
