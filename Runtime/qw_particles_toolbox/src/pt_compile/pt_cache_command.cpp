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
			u32		DigestWord(const SDigest160 &digest, u32 word)
			{
				const u8	*b = digest.m_Bytes + 4 * word;
				return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
			}

			bool	HoldsSeparator(const CString &text)
			{
				return strchr(text.Str(), '/') != nullptr || strchr(text.Str(), '\\') != nullptr;
			}

			struct SMacros
			{
				static constexpr u32	kCount = 10;
				CStringView	m_Names[kCount];
				CStringView	m_Values[kCount];
			};

			// One pass from left to right: a value is never scanned again, so a
			// path that happens to hold a macro's text stays as it is.
			bool	ReplaceMacros(const CString &token, const SMacros &macros, CString &out)
			{
				out = CString();
				const char	*s = token.Str();
				const u32	length = token.Length();
				u32			copied = 0;
				for (u32 i = 0; i + 1 < length; )
				{
					u32	m = SMacros::kCount;
					if (s[i] == '$' && s[i + 1] == '(')
					{
						for (m = 0; m < SMacros::kCount; ++m)
						{
							const CStringView	&name = macros.m_Names[m];
							if (length - i >= name.Length() && memcmp(s + i, name.Data(), name.Length()) == 0)
								break;
						}
					}
					if (m == SMacros::kCount)
					{
						++i;
						continue;
					}
					if (!out.AppendN(s + copied, i - copied) ||
						(!macros.m_Values[m].Empty() && !out.AppendN(macros.m_Values[m].Data(), macros.m_Values[m].Length())))
						return false;
					i += macros.m_Names[m].Length();
					copied = i;
				}
				if (copied == 0)
				{
					out = token;
					return true;
				}
				return copied == length || out.AppendN(s + copied, length - copied);
			}
		}

		void	MakeKeyFromDigest(const SDigest160 &digest, SKey &outKey)
		{
			outKey.m_Digest = digest;
			snprintf(outKey.m_Text, sizeof(outKey.m_Text), "%08X%08X%08X%08X%08X",
					 DigestWord(digest, 0), DigestWord(digest, 1), DigestWord(digest, 2),
					 DigestWord(digest, 3), DigestWord(digest, 4));
			outKey.m_Number = DigestWord(digest, 0);
		}

		void	MakeKey(const SBytecodeCacheTarget &target, const CString &source, SKey &outKey)
		{
			CSHA1	sha1;
			sha1.Init();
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
			if (target.m_CacheFolder.Empty() || HoldsSeparator(target.m_BaseName) || HoldsSeparator(target.m_TargetName) || HoldsSeparator(tag))
				return false;
			CString	stem = target.m_CacheFolder;
			const CString	keyPart = tag.Empty() ? CString(key.m_Text) : CString::Format("%s.%s", key.m_Text, tag.Str());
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
			outProgram = CString();
			outArguments.Clear();
			CString				program;
			TArray<CString>		arguments;
			if (!Process::SplitCommandLine(commandLine, program, arguments) || program.Empty())
				return false;

			const CString	bakeKey = CString::Format("%d", s32(keyNumber));
			const CStringView	source = sourcePath.View(), object = objectPath.View();
			const CStringView	inputDir = CFilePath::DirectoryView(source);
			SMacros	macros = {
				{ "$(InputPath)", "$(InputDir)", "$(InputExt)", "$(FileName)", "$(TargetPath)",
				  "$(TargetDir)", "$(TargetExt)", "$(SelfDir)", "$(BakeTarget)", "$(BakeKey)" },
				{ source, inputDir, CFilePath::ExtensionView(source), CFilePath::FilenameView(source), object,
				  CFilePath::DirectoryView(object), CFilePath::ExtensionView(object), inputDir, targetName.View(), bakeKey.View() },
			};
			if (!ReplaceMacros(program, macros, outProgram) || outProgram.Empty())
				return false;
			if (!outArguments.Resize(arguments.Count()))
				return false;
			for (u32 i = 0; i < arguments.Count(); ++i)
				if (!ReplaceMacros(arguments[i], macros, outArguments[i]))
					return false;
			return true;
		}
	}
}
