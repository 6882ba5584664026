#pragma once
// Points SANE at a private configuration holding only the `test` backend (devices test:0 and
// test:1). Must run before the first SANE call of the process.
namespace qzl::scanner::test {

void useSaneTestBackend();

}  // namespace qzl::scanner::test
