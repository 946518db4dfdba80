// A failure of the C++ heap on demand, for code that must record what it
// made before it builds anything more: this test program's operator new
// throws std::bad_alloc once when armed.
#ifndef QVT_TESTS_VMWARE_NEWFAULTHOOK_H
#define QVT_TESTS_VMWARE_NEWFAULTHOOK_H

namespace qvt::test {

// The next operator new throws; every later one allocates.
void FailNextNew();
// Disarms a failure nothing took.
void NoNewFault();

}  // namespace qvt::test

#endif
