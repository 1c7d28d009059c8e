// Command goparser measures the Go toolchain's own parser (go/parser, mode 0) on the same files
// as parse_bench: every non-test .go file under a Go source tree, read into memory first and
// parsed one after another on one goroutine. It prints MB/s.
//
//	go run ./bench/goparser [-root DIR] [-min 2s] [-noparse]
//
// With -noparse it only reads the files, so that an instruction counter can tell the parsing's
// share from the loading's.
package main

import (
	"flag"
	"fmt"
	"go/parser"
	"go/token"
	"io/fs"
	"os"
	"path/filepath"
	"sort"
	"strings"
	"time"
)

type source struct {
	path string
	text []byte
}

// collect walks dir like `find -L`: symbolic links to directories are followed.
func collect(dir string, out *[]source) {
	entries, err := os.ReadDir(dir)
	if err != nil {
		return
	}
	sort.Slice(entries, func(i, j int) bool { return entries[i].Name() < entries[j].Name() })
	for _, e := range entries {
		path := filepath.Join(dir, e.Name())
		info, err := os.Stat(path)
		if err != nil {
			continue
		}
		if info.IsDir() {
			collect(path, out)
		} else if info.Mode()&fs.ModeType == 0 && strings.HasSuffix(e.Name(), ".go") && !strings.HasSuffix(e.Name(), "_test.go") {
			if text, err := os.ReadFile(path); err == nil {
				*out = append(*out, source{path, text})
			}
		}
	}
}

func main() {
	root := flag.String("root", "/usr/lib/go-1.19/src", "tree to parse")
	minTime := flag.Duration("min", 2*time.Second, "run rounds for at least this long")
	noParse := flag.Bool("noparse", false, "read the files, then stop")
	flag.Parse()

	var files []source
	collect(*root, &files)
	total := 0
	for _, f := range files {
		total += len(f.text)
	}
	if *noParse {
		fmt.Printf("go/parser: %d files, %.1f MB read, none parsed\n", len(files), float64(total)/1e6)
		return
	}

	rounds, rejected := 0, 0
	start := time.Now()
	for rounds == 0 || time.Since(start) < *minTime {
		rejected = 0
		for _, f := range files {
			fset := token.NewFileSet()
			if _, err := parser.ParseFile(fset, f.path, f.text, 0); err != nil {
				rejected++
			}
		}
		rounds++
	}
	elapsed := time.Since(start).Seconds()
	mb := float64(total) / 1e6
	fmt.Printf("go/parser: %d files, %.1f MB, %d rejected, %d rounds, %.1f ms/round, %.1f MB/s\n",
		len(files), mb, rejected, rounds, elapsed*1000/float64(rounds), mb*float64(rounds)/elapsed)
}
