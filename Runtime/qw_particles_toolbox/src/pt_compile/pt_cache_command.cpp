// The cache's key, its file names and the expansion of a command line.
#include "pt_bytecode_disk_cache.h"

#include "kr_path.h"
#include "kr_process.h"

#include <stdio.h>
#include <string.h>

namespace Flarewisp
{
	namespace BytecodeDiskCache
	{
		namespace
		{
			// Assembles bytes 4 * word to 4 * word + 3 with the lowest byte first, so the value is
			// the same on any host. The word must be 0 to 4, since the digest has 20 bytes. Bytes
			// 01 02 03 04 give 0x04030201.
			u32		DigestWord(const SDigest160 &digest, u32 word)
			{
				const u8	*b = digest.m_Bytes + 4 * word;
				return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
			}

			// Looks for both kinds of slash whatever the platform. An empty text holds none, so an
			// empty tag passes the test in MakeFileNames.
			bool	HoldsSeparator(const CString &text)
			{
				return strchr(text.Str(), '/') != nullptr || strchr(text.Str(), '\\') != nullptr;
			}
		}

		void	MakeKeyFromDigest(const SDigest160 &digest, SKey &outKey)
		{
			outKey.m_Digest = digest;
			snprintf(outKey.m_Text, sizeof(outKey.m_Text), "%08X%08X%08X%08X%08X",
					 DigestWord(digest, 0), DigestWord(digest, 1), DigestWord(digest, 2),
					 DigestWord(digest, 3), DigestWord(digest, 4));
			// The first word again, so the number equals the first eight hex digits of m_Text.
			outKey.m_Number = DigestWord(digest, 0);
		}

		void	MakeKey(const SBytecodeCacheTarget &target, const CString &source, SKey &outKey)
		{
			CSHA1	sha1;
			sha1.Init();
			// A key delegate takes the place of the command line in the hash, so it has to feed
			// everything but the source that changes the result. With a compile delegate and no
			// key delegate the command line is normally empty, and the key then depends on the
			// source alone.
			if (!target.m_KeyDelegate.Empty())
				target.m_KeyDelegate.m_Function(target.m_KeyDelegate.m_Object, sha1);
			else
				sha1.Update(target.m_CommandLine.Data(), target.m_CommandLine.Length());
			sha1.Update(source.Data(), source.Length());
			SDigest160	digest;
			sha1.Finalize(digest);
			MakeKeyFromDigest(digest, outKey);
		}

		bool	MakeFileNames(const SBytecodeCacheTarget &target, const SKey &key, SFileNames &outNames, const CString &tag)
		{
			// Only the folder may hold separators. One in another part would move the files out of
			// the folder that EnsureFolder checks.
			if (target.m_CacheFolder.Empty() || HoldsSeparator(target.m_BaseName) || HoldsSeparator(target.m_TargetName) || HoldsSeparator(tag))
				return false;
			CString	stem = target.m_CacheFolder;
			const CString	keyPart = tag.Empty() ? CString(key.m_Text) : CString::Format("%s.%s", key.m_Text, tag.Str());
			// Base name "Fire", target "CPU" and tag "t42" give "Fire.<40 hex
			// digits>.t42.bake.CPU". The target name is not hashed by MakeKey, so it is this part
			// that keeps two targets with equal keys apart.
			CFilePath::JoinString(stem, CString::Format("%s.%s.bake.%s", target.m_BaseName.Str(), keyPart.Str(), target.m_TargetName.Str()));
			outNames.m_Source = stem + ".source";
			outNames.m_Object = stem + ".obj";
			outNames.m_Lock = outNames.m_Object + ".lock";
			outNames.m_Output = outNames.m_Object + ".stdout";
			outNames.m_Check = outNames.m_Object + ".check";
			return !outNames.m_Check.Empty();
		}

		bool	ExpandCommandLine(const CString &commandLine, const CString &sourcePath, const CString &objectPath,
								  const CString &targetName, u32 keyNumber,
								  CString &outProgram, TArray<CString> &outArguments)
		{
			// Printed as signed: key number 0xFFFFFFFF becomes "-1".
			const CString	bakeKey = CString::Format("%d", s32(keyNumber));
			const CStringView	source = sourcePath.View(), object = objectPath.View();
			const CStringView	inputDir = CFilePath::DirectoryView(source);
			// The macros hold views, not copies, so bakeKey and the path strings must outlive the
			// expansion below.
			const Process::SMacro	macros[] =
			{
				{ "$(InputPath)", source }, { "$(InputDir)", inputDir }, { "$(InputExt)", CFilePath::ExtensionView(source) },
				{ "$(FileName)", CFilePath::FilenameView(source) }, { "$(TargetPath)", object },
				{ "$(TargetDir)", CFilePath::DirectoryView(object) }, { "$(TargetExt)", CFilePath::ExtensionView(object) },
				{ "$(SelfDir)", inputDir }, { "$(BakeTarget)", targetName.View() }, { "$(BakeKey)", bakeKey.View() },
			};
			return Process::ExpandCommandLine(commandLine, TMemoryView<const Process::SMacro>(macros), outProgram, outArguments);
		}
	}
}
