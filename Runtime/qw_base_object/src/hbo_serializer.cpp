/*
 * Chooses between the binary and text encodings and runs each call on a fresh instance of the
 * chosen one. Reads probe the stream and take the better score, while writes follow the file's
 * LoadedFromBinary flag. SetEncodings must have supplied the creators first, or those calls return
 * false. The functions at the end look up serializers in the list kept by the module state.
 */
#include "hbo_serializer.h"
#include "hbo_module_state.h"
#include "hbo_file.h"
#include "hbo_serializer_binary.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			CSerializerQWBO::FCreateEncoding	g_Binary = nullptr;
			CSerializerQWBO::FCreateEncoding	g_Text = nullptr;

			// Owns one encoding instance for one call.
			struct SEncoding
			{
				// Null when nothing was chosen, so callers test it before use.
				ISerializerQWBOImpl	*m_Impl;
				explicit SEncoding(ISerializerQWBOImpl *impl) : m_Impl(impl) {}
				~SEncoding() { Mem::Delete(m_Impl); }
			};
		}

		u32		CSerializerQWBO::ProbeBinary(CConstMemoryStream &stream)
		{
			// Old formats probe as binary too: the binary reader refuses them
			// with a message instead of the text reader misreading them.
			return CSerializerBinary::IsBinaryStream(stream) ? 1000 : 0;
		}

		u32		CSerializerQWBO::Probe(CConstMemoryStream &stream)
		{
			const u32	b = ProbeBinary(stream);
			const u32	t = ProbeText(stream);
			return b > t ? b : t;
		}

		ISerializerQWBOImpl	*CSerializerQWBO::_Choose(CConstMemoryStream &stream)
		{
			const u32	b = ProbeBinary(stream);
			if (b != 0)
			{
				const u32	t = ProbeText(stream);
				// A tie goes to binary: with a binary score of 1000, text has to score above 1000
				// to win.
				if (b >= t)
					return g_Binary != nullptr ? g_Binary() : nullptr;
				return g_Text != nullptr ? g_Text() : nullptr;
			}
			if (ProbeText(stream) != 0)
				return g_Text != nullptr ? g_Text() : nullptr;
			return nullptr;
		}

		bool	CSerializerQWBO::ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outBinaryFormat, u32 &outVersion, u32 &outGenerator)
		{
			SEncoding	encoding(_Choose(stream));
			return encoding.m_Impl != nullptr && encoding.m_Impl->ReadHeader(stream, outBinary, outBinaryFormat, outVersion, outGenerator);
		}

		bool	CSerializerQWBO::ReadFile(SReadRawFile &out, const SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages)
		{
			SEncoding	encoding(_Choose(stream));
			return encoding.m_Impl != nullptr && encoding.m_Impl->ReadFile(out, local, stream, messages);
		}

		bool	CSerializerQWBO::WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll)
		{
			if (file == nullptr)
				return false;
			const bool	binary = file->LoadedFromBinary();
			SEncoding	encoding(binary ? (g_Binary != nullptr ? g_Binary() : nullptr) : (g_Text != nullptr ? g_Text() : nullptr));
			// The binary encoding is never passed writeAll; only the text one honours the caller's
			// choice.
			return encoding.m_Impl != nullptr && encoding.m_Impl->WriteFile(out, file, messages, binary ? false : writeAll);
		}

		void	CSerializerQWBO::SetEncodings(FCreateEncoding binary, FCreateEncoding text)
		{
			g_Binary = binary;
			g_Text = text;
		}

		CSerializerQWBO	*CSerializerQWBO::Default()
		{
			// Built on the first call and shared by all callers, who must not delete it.
			static CSerializerQWBO	s_Default;
			return &s_Default;
		}

		TMemoryView<ISerializer* const>	Serializers()
		{
			// The view does not own the list and goes stale when the list is changed or cleaned at
			// shutdown.
			const TArray<ISerializer*>	&list = ModuleState().m_Serializers;
			return TMemoryView<ISerializer* const>(list.Data(), list.Count());
		}

		ISerializer	*FindSerializer(CStringView name)
		{
			for (ISerializer *s : Serializers())
			{
				if (s == nullptr)
					continue;
				// A serializer without a name is found by an empty name. The first match in list
				// order wins.
				if (s->Name() == nullptr ? name.Empty() : CStringView(s->Name()) == name)
					return s;
			}
			return nullptr;
		}
	}
}
