// The text object-file encoding.
//
//   [EF BB BF] ['#' line]
//   Version = 2.0.0.1;
//   Generator = BAKER;
//   CEmitter	$1054F36C
//   {
//   	Rate = 1.0000000e+01;
//   	Name = "spark";
//   	Colors = {
//   		float4(1.0000000e+00, 0.0000000e+00, 0.0000000e+00, 1.0000000e+00),
//   	};
//   	Target = "$0033AE58";
//   }
//
// Values per type: strings quoted with the escapes \a \b \f \v \" \' \\ and
// \xHH for every other control character, NUL included (tabs and line ends
// go raw), or a bare word; localized strings a brace list of "@eng:text"
// entries (a tag the reader would not give back is refused with an error);
// bools true/false; ints and uints "%d" (a uint above 2^31 - 1 as its
// negative), also 0x / 0b forms on read; floats "%.7e" in the C locale when a
// correctly rounded reader gives the same bits back, else nine significant
// digits; vectors "float3(a, b, c)"; links "$XXXXXXXX" quoted, or null. Arrays
// (of localized strings too) are brace blocks, one element a line, each
// followed by ','. A value is left out when it equals the default bit for bit.
// Fields with named values (enumerations) are written by name and read by
// name, name prefix or listed value.
//
// A statement's value runs to its ';'. Text after the value on its own line
// is ignored; text past that line is a statement its missing ';' took in: an
// error naming the file, the line and what is lost, and neither statement
// is read (the field keeps its default), as for a value that does not read.
//
// Reading leaves each link slot holding the raw UID of its target (ReadFile
// resolves them within the file; ReadObject leaves that to its caller); every
// failure path clears those UIDs before an object is released. A UID that
// names no object the file kept (one of a class the runtime does not know,
// which the reader drops, or none) leaves its link empty and is said with
// the file, the linking object and its field: an error, as a value that does
// not read is, but in a field flagged FieldFlag_LostLinksTolerated (a graph's
// node list, a pin's connections), where it is a warning. The read goes on.
#pragma once

#include "hbo_serializer.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CSerializerText;

		struct STextWriteContext
		{
			const CBaseObject	*m_Object = nullptr;
			CStream				*m_Stream = nullptr;
			u32					m_Depth = 1;
			u32					m_Reserved = 0;
			TArray<char>		*m_Scratch = nullptr;
			CMessageStream		*m_Messages = nullptr;
		};

		class CSerializerText : public ISerializerQWBOImpl
		{
		public:
			static constexpr u32	kTagBake = 0x454B4142;	// "BAKE"
			static constexpr u32	kTagEdit = 0x54494445;	// "EDIT"

			CSerializerText() = default;
			~CSerializerText() override = default;

			static ISerializerQWBOImpl	*Create();

			u32		Probe(CConstMemoryStream &) override { return 10; }
			bool	ReadFile(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) override;
			bool	ReadObject(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) override;
			bool	ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outFormat, u32 &outVersion, u32 &outGenerator) override;
			bool	WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll) override;
			bool	WriteObject(CStream &out, const CBaseObject *object, CMessageStream &messages, bool writeAll) override;

			// 3 for a UTF-8 mark, 2 for a UTF-16 one, else 0.
			static u32	DetectByteOrderMark(const u8 *buffer, u32 length);
			// (consumed, packed version) / (consumed, tag); 0 consumed when absent.
			static u32	ParseVersionLine(const char *text, u32 &outVersion);
			static u32	ParseGeneratorLine(const char *text, u32 &outTag);

			// One value text into a field; text[length] must be readable.
			// outUsed: the characters the value took (0 on failure); what
			// follows them in the text is not part of the value.
			static bool	ParseFieldValue(CBaseObject *object, u32 fieldIndex, const char *text, u32 length, CMessageStream &messages, u32 *outUsed = nullptr);
			// One field's value text, or nothing (false).
			static bool	WriteFieldValue(const STextWriteContext &context, const CFieldDefinition &field, bool writeAll, bool forced);
			bool		WriteFieldValueText(const CBaseObject *object, u32 fieldIndex, CStream &out, CMessageStream *messages);
			// Assigns a field of a live object from a value text (copied and
			// terminated first); the object is untouched on failure.
			static bool	SetFieldFromText(CBaseObject *object, u32 fieldIndex, CConstMemoryStream &text, CMessageStream &messages);

		private:
			// Where a read is in its text's lines, for the messages that name
			// one: counted forward from the last place asked, only when asked.
			struct SLineCursor
			{
				u32	m_At = 0;		// offset in the text being read
				u32	m_Line = 1;		// the line m_At is on
			};
			bool		_ParseObject(const char *text, const char *end, u32 &position, SReadRawFile &out, const ISerializer::SReadLocalContext &local, u32 tag, SLineCursor &lines, CMessageStream &messages);
			void		_WriteFieldLine(STextWriteContext &context, const CFieldDefinition &field, bool writeAll);

			TArray<char>	m_Scratch;
		};

		// The start of the reader's message for a link it left empty:
		// "Unresolved object UID=0000ABCD: field \"Nodes\" of CParticleNodeGraph
		// $00000100 in \"grid16.qwfx\" links no object of the file (the link is
		// left empty)".
		static constexpr const char	kUnresolvedLinkMessage[] = "Unresolved object UID=";
		bool	IsUnresolvedLinkMessage(CStringView text);

		// Float text: "%.7e" when it reads back to the same bits (through the
		// correctly rounded Strings::ParseFloat), else nine significant digits;
		// NaN is written as 0 with a warning.
		u32		FormatFloatForText(float value, char *buffer, u32 size, CMessageStream *messages);
	}
}
