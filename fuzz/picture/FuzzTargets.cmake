# Pictures inside files other programs wrote: the suspend screenshot's PNG.
qvt_add_fuzz_target(PngPicture SOURCES picture/PngPictureFuzz.cpp LIBS qvt_vmware)
