package p

import (
	"fmt"
	str "strings"
	. "os"
	_ "embed"
)

func f(x int) (err error) {
L:
	for i := 0; i < 10; i++ {
		switch {
		case i == 1:
			continue L
		case i > 5:
			break L
		default:
			fallthrough
		case false:
		}
	}
	switch v := any(x).(type) {
	case int, string:
		_ = v
	case nil:
	}
	select {
	case v := <-make(chan int):
		_ = v
	case ch <- 1:
	default:
	}
	go func() {}()
	defer fmt.Println(str.ToUpper("x"), Getenv("y"))
	if err := g(); err != nil {
		return err
	} else if x > 0 {
		goto L
	}
	var (
		a, b = 1, 2
		c    [3]int
	)
	const k = iota
	type local struct{ a, b int; c string `tag` }
	_ = struct{ local }{}
	return
}
