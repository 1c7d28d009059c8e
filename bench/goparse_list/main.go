// Command goparse_list runs the Go toolchain's own parser (go/parser, mode 0) over the files named
// in a list, one path a line, as a whole run does: each file is read and parsed once, on -j
// goroutines (default 1). It is the yardstick for tolvik's whole run on the same files.
//
//	goparse_list [-j N] LIST
package main

import (
	"bufio"
	"flag"
	"fmt"
	"go/parser"
	"go/token"
	"os"
	"sync"
	"sync/atomic"
)

func main() {
	jobs := flag.Int("j", 1, "goroutines parsing at once")
	flag.Parse()
	f, err := os.Open(flag.Arg(0))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	var paths []string
	sc := bufio.NewScanner(f)
	for sc.Scan() {
		paths = append(paths, sc.Text())
	}
	f.Close()

	var next, rejected, bytes int64
	var wg sync.WaitGroup
	for w := 0; w < *jobs; w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for {
				i := atomic.AddInt64(&next, 1) - 1
				if i >= int64(len(paths)) {
					return
				}
				text, err := os.ReadFile(paths[i])
				if err != nil {
					atomic.AddInt64(&rejected, 1)
					continue
				}
				atomic.AddInt64(&bytes, int64(len(text)))
				if _, err := parser.ParseFile(token.NewFileSet(), paths[i], text, 0); err != nil {
					atomic.AddInt64(&rejected, 1)
				}
			}
		}()
	}
	wg.Wait()
	fmt.Printf("go/parser: %d files, %d bytes, %d rejected\n", len(paths), bytes, rejected)
}
