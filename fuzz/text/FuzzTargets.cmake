# Text other programs and users write: descriptors, documents, settings,
# virtual machine files.
qvt_add_fuzz_target(VmdkDescriptor SOURCES text/VmdkDescriptorFuzz.cpp LIBS qvt_engine)
