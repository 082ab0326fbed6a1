// The binary object-file encoding (format 202), the one baked assets use.
//
// Layout, little-endian throughout:
//   0   magic 11 0B 00 CA (the last byte is the format)
//   4   header, 24 bytes: u8 major, u8 minor, u8 patch, u8 generator (1 for
//       the baker), u32 build, u32 object count, u32 class count, u32
//       string-table offset, u32 reserved 0
//   28  class table: per class (u32 name string index, u32 object count),
//       in order of each class's first object
//       object records: u32 block size (bytes after this field), u8 flags
//       (0x20: record version 1), u32 class index, u16 field count, then per
//       field u16 field index and the value (no type tag)
//       string table: u32 count, then length-prefixed strings (kr_stream.h)
//
// Values: strings are u32 indices into the string table (0xFFFFFFFF for an
// empty one), unicode and localized texts their UTF-8 form, localized strings
// u32 entry count then (u32 language tag, u32 index) per entry, bools one
// byte per component, numbers their raw bytes, links the 1-based position of
// the target in the file (0 for null). Arrays are a u32 count then the
// elements. Objects read back get their position as UID.
//
// The reader treats every byte as outside input: counts are checked against
// each other and against the bytes that remain before anything is sized from
// them, a record must end exactly at its block end, field indices must
// increase, and every refusal is an error in the caller's message stream
// ("Binary loader: ..."), never an assertion. Objects of one read live in one
// pool sized from the class table; a record beyond its class's count is
// refused, so the pool is never overrun.
//
// The writer fails the whole file when a record cannot be written. A field
// left at its default (write-all false, no always-save flag), a transient or
// no-save field (write-all false) and a link to an object of another file
// are left out of the record.
#pragma once

#include "hbo_serializer.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace HBO
	{
		struct SBinaryFileInfo
		{
			u32		m_Version = 0;
			u32		m_Format = 0;
			u32		m_Generator = 0;
			u32		m_StringTableSize = 0;		// bytes, when asked for
			u32		m_StringCount = 0;
			u32		m_ClassTableSize = 0;		// 8 x class count
			u32		m_ClassCount = 0;
		};

		class CSerializerBinary : public ISerializerQWBOImpl
		{
		public:
			static constexpr u8		kMagic[3] = { 0x11, 0x0B, 0x00 };
			static constexpr u32	kFormat = 202;
			static constexpr u32	kHeaderSize = 24;
			static constexpr u32	kRecordFlags = 0x20;				// record version 1
			static constexpr u32	kNullString = 0xFFFFFFFFu;
			static constexpr u32	kMaxArrayCount = 0xFFFFFE;
			static constexpr u32	kMaxLanguageEntries = 17575;		// 26^3 - 1
			static constexpr u32	kGeneratorBake = 0x454B4142;		// "BAKE"
			static constexpr u32	kGeneratorEdit = 0x54494445;		// "EDIT"
			static constexpr u32	kFileInfo_StringTable = 1;

			CSerializerBinary() = default;
			~CSerializerBinary() override = default;

			static ISerializerQWBOImpl	*Create();

			// A format byte of this encoding: 202, or one of the old formats
			// (200, 201, 69, 105, 169) that are recognised and refused.
			static bool		IsKnownFormat(u8 format);
			static bool		IsBinaryStream(CConstMemoryStream &stream);		// position kept
			u32				Probe(CConstMemoryStream &stream) override { return IsBinaryStream(stream) ? 1000u : 0u; }

			bool			ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outFormat, u32 &outVersion, u32 &outGenerator) override;
			// Header and, with kFileInfo_StringTable, the string table's extent;
			// problems go to the log. Position kept.
			static bool		ReadFileInfo(CConstMemoryStream &stream, SBinaryFileInfo &out, u32 flags);

			bool			ReadFile(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) override;
			bool			ReadObject(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) override;
			bool			WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll) override;
			bool			WriteObject(CStream &out, const CBaseObject *object, CMessageStream &messages, bool writeAll) override;

			// String table.
			u32				InternString(const CString &string);		// kNullString when the table cannot grow
			bool			StringAt(u32 index, CString &out);
			bool			StringViewAt(u32 index, CStringView &out) const;
			u32				StringCount() const { return m_Strings.Count(); }

		private:
			struct SStringEntry
			{
				const char	*m_Data = nullptr;
				u32			m_Length = 0;
				CString		m_Cache;		// the characters when they are not the stream's
			};
			struct SClassEntry
			{
				CHandler	*m_Handler = nullptr;
				u32			m_Count = 0;
				u32			m_Read = 0;		// records of the class read so far
			};
			enum EFieldWrite : u32 { Field_Written, Field_Omitted, Field_Failed };

			bool			_ReadStringTable(CConstMemoryStream &stream, u32 offset);
			bool			_ReadClassTable(CConstMemoryStream &stream, u32 classCount, u32 objectCount, u64 &outPoolSize);
			bool			_ReadFields(CBaseObject *object, CConstMemoryStream &stream, u32 recordVersion, u64 blockEnd);
			bool			_ReadField(CBaseObject *object, u32 index, CConstMemoryStream &stream);
			template<typename T>
			bool			_ReadValue(T &value, CConstMemoryStream &stream);
			template<typename T>
			bool			_ReadArray(TFieldArray<T> &array, CConstMemoryStream &stream);
			bool			_ReadString(CConstMemoryStream &stream, CString &out);
			bool			_SkipRecord(CConstMemoryStream &stream, u64 start, u32 blockSize);

			bool			_BuildClassTable(const CBaseObjectFile *file);
			EFieldWrite		_WriteField(const CBaseObject *object, u32 index, CStream &out, bool writeAll);
			template<typename T>
			EFieldWrite		_WriteValue(const T &value, CStream &out);
			bool			_WriteStringIndex(CStream &out, const CString &string);

			TArray<SStringEntry>			m_Strings;
			THashMap<CStringView, u32>		m_StringIndex;		// writer: interning
			TArray<SClassEntry>				m_Classes;
			THashMap<const CHandler*, u32>	m_ClassIndex;		// writer
			THashMap<const CBaseObject*, u32>	m_Positions;	// writer: 1-based positions
			CMessageStream					*m_Messages = nullptr;
			u32								m_ObjectCount = 0;	// reader: header count, bounds link positions
		};

		// Estimate of an object's record size under the same omission rules.
		u32		BinaryObjectSize(const CBaseObject *object, bool writeAll);
	}
}
