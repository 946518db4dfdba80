# Guest disks and the images that hold them: the image opener over a set of
# files, the sparse VMDK and VHD structures, volume discovery and each
# filesystem reader alone.
set(raw_disk disk/RawDiskInput.cpp)
qvt_add_fuzz_target(VolumeDiscovery FILES SOURCES disk/VolumeDiscoveryFuzz.cpp ${raw_disk} LIBS qvt_fsmap)
foreach(fs Ext Fat Ntfs Exfat HfsPlus Xfs)
  qvt_add_fuzz_target(Fs${fs} FILES SOURCES disk/Fs${fs}Fuzz.cpp ${raw_disk} LIBS qvt_fsmap)
endforeach()
qvt_add_fuzz_target(FsBtrfs FILES SOURCES disk/FsBtrfsFuzz.cpp ${raw_disk} LIBS qvt_fsmap)
set(image_probe disk/ImageProbe.cpp)
qvt_add_fuzz_target(ImageOpen FILES SOURCES disk/ImageOpenFuzz.cpp ${image_probe} LIBS qvt_engine)
qvt_add_fuzz_target(VhdImage FILES SOURCES disk/VhdImageFuzz.cpp ${image_probe} LIBS qvt_engine)
qvt_add_fuzz_target(SparseHeader FILES SOURCES disk/SparseHeaderFuzz.cpp ${image_probe} LIBS qvt_engine)
