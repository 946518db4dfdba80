# Text other programs and users write: descriptors, documents, settings,
# virtual machine files.
qvt_add_fuzz_target(VmdkDescriptor SOURCES text/VmdkDescriptorFuzz.cpp LIBS qvt_engine)
qvt_add_fuzz_target(QvtDocument SOURCES text/QvtDocumentFuzz.cpp LIBS qvt_document)
qvt_add_fuzz_target(SettingsFile SOURCES text/SettingsFileFuzz.cpp LIBS qvt_app)
qvt_add_fuzz_target(VmcFile SOURCES text/VmcFileFuzz.cpp LIBS qvt_virtualpc)
qvt_add_fuzz_target(VmxModel SOURCES text/VmxModelFuzz.cpp LIBS qvt_vmware)
