# Pictures inside files other programs wrote: the suspend screenshot's PNG.
qvt_add_fuzz_target(PngPicture SOURCES picture/PngPictureFuzz.cpp LIBS qvt_vmware)
# The suspend file: its group table, the screenshot group and the
# configuration block.
qvt_add_fuzz_target(SuspendScreenshot FILES SOURCES picture/SuspendScreenshotFuzz.cpp LIBS qvt_vmware)
