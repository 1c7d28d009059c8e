package p

type (
	A = map[string][]*chan<- func(int, ...string) (bool, error)
	B interface {
		M(x int) string
		fmt.Stringer
		comparable
	}
	C struct {
		*B
		x, y int
		f    func() <-chan struct{}
	}
	D[K comparable, V any] map[K]V
	E [10]int
	F [N * 2]int
)
