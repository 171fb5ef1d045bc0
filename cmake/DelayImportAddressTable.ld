/* The address table of the delay-loaded DLLs, in a section of its own that the loader maps writable:
   __delayLoadHelper2 writes each function's address there on its first call. dlltool puts the table
   in .idata$5 beside the ordinary imports, and ld 2.44 maps .idata read-only, so the exe crashed at
   its first delay-loaded call. The delay libraries' .idata$5 is renamed .didat$5 (cmake/
   WindowsSystemDlls.cmake), and here gets a place that does not follow the linker's defaults for
   .idata. SORT(*) orders the pieces by archive member, as ld's .idata$5 does, so the table keeps the
   order of the name table (.idata$4) that the helper reads it by. */
SECTIONS
{
  .didat BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.didat$5))
  }
}
INSERT AFTER .data;
