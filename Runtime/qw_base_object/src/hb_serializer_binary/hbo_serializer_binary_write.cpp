// Binary encoding: writing a file, its object records and field values, and
// the string interning of the writer.
#include "hbo_serializer_binary.h"
#include "hbo_file.h"
#include "hbo_statistics.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// Succeeds only when the whole size is written, so a short write counts as a failure.
			// The value's bytes go out as they lie in memory, with no change of byte order.
			bool	_Put(CStream &out, const void *data, u32 size) { return out.Write(data, size) == size; }
			bool	_PutU32(CStream &out, u32 v) { return _Put(out, &v, 4); }
			bool	_PutU16(CStream &out, u16 v) { return _Put(out, &v, 2); }

			// Fields a write leaves out: transient and no-save ones without
			// write-all, and defaults unless always saved.
			bool	_Omitted(const CFieldDefinition &field, const CBaseObject *object, bool writeAll)
			{
				if (writeAll)
					return false;
				const u32	flags = field.Flags();
				// Tested before the always-save flag, so a field that carries both no-save and
				// always-save is left out.
				if ((flags & (FieldFlag_Transient | FieldFlag_NoSave)) != 0)
					return true;
				return (flags & FieldFlag_AlwaysSave) == 0 && field.IsDefault(object);
			}
		}

		// Gives the position of the text in m_Strings, and the same position again for equal text.
		// WriteFile writes m_Strings out in that order after the last record, so an index handed
		// out here must not move. kNullString means failure.
		u32		CSerializerBinary::InternString(const CString &string)
		{
			const CStringView	view = string.View();
			if (const u32 *found = m_StringIndex.Find(view))
				return *found;
			if (m_Strings.Count() == m_Strings.Capacity())
			{
				const u64	n = m_Strings.Count();
				// Grows by about half plus nine: a full table of 0 entries reserves 9, one of 9
				// reserves 23, one of 23 reserves 44. The sum is taken in 64 bits so it cannot
				// wrap.
				if (!m_Strings.Reserve(n + (n + 1) / 2 + 9))
					return kNullString;
			}
			const u32	index = m_Strings.Count();
			if (m_Strings.Emplace() == kInvalidIndex)
				return kNullString;
			SStringEntry	&e = m_Strings[index];
			e.m_Cache = string;
			e.m_Data = string.Data();
			e.m_Length = string.Length();
			// The key views the entry's own reference, which outlives the map.
			if (m_StringIndex.Insert(CStringView(e.m_Data, e.m_Length), index) == nullptr)
			{
				// Takes the new entry back out, so the table holds no text that the index cannot
				// find.
				m_Strings.PopBack();
				return kNullString;
			}
			return index;
		}

		bool	CSerializerBinary::_WriteStringIndex(CStream &out, const CString &string)
		{
			// By length: a text that begins with a NUL is not empty.
			if (string.Length() == 0)
				return _PutU32(out, kNullString);
			// Empty text has already returned, so kNullString from here can only mean that
			// interning failed.
			const u32	index = InternString(string);
			return index != kNullString && _PutU32(out, index);
		}

		template<typename T>
		CSerializerBinary::EFieldWrite	CSerializerBinary::_WriteValue(const T &value, CStream &out)
		{
			if constexpr (std::is_same_v<T, CString>)
				return _WriteStringIndex(out, value) ? Field_Written : Field_Failed;
			else if constexpr (std::is_same_v<T, CStringUnicode>)
				return _WriteStringIndex(out, value.ToUTF8()) ? Field_Written : Field_Failed;
			else if constexpr (std::is_same_v<T, CStringLocalized>)
			{
				if (!_PutU32(out, value.Count()))
					return Field_Failed;
				for (u32 i = 0; i < value.Count(); ++i)
					if (!_PutU32(out, value[i].m_Language) || !_WriteStringIndex(out, value[i].m_Text.ToUTF8()))
						return Field_Failed;
				return Field_Written;
			}
			else if constexpr (std::is_same_v<T, PLinkValue>)
			{
				u32	position = 0;
				if (value != nullptr)
				{
					const u32	*found = m_Positions.Find(value.Get());
					// Not an error: WriteObject rewinds over the field and goes on with the next
					// one.
					if (found == nullptr)
						return Field_Omitted;		// a link out of the file cannot be stored
					position = *found;
				}
				return _PutU32(out, position) ? Field_Written : Field_Failed;
			}
			else
				return _Put(out, &value, sizeof(T)) ? Field_Written : Field_Failed;
		}

		// Field_Omitted can come back after bytes have reached the stream, as with a link array
		// that fails halfway. The caller must therefore remember where the field began and seek
		// back to it.
		CSerializerBinary::EFieldWrite	CSerializerBinary::_WriteField(const CBaseObject *object, u32 index, CStream &out, bool writeAll)
		{
			const CFieldDefinition	*field = object->GetFieldDefinition(index);
			if (field == nullptr || field->Type().SubType() > kLastValueType)
				return Field_Omitted;
			if (_Omitted(*field, object, writeAll))
				return Field_Omitted;
			const CFieldType	type = field->Type();
			const void			*address = field->ValueAddress(object);
			// The tag pointer is never dereferenced; it serves to name the element type T.
			return VisitGenericType(type.SubType(), Field_Omitted, [&](auto *tag) -> EFieldWrite
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				if (!type.IsArray())
					return _WriteValue(*static_cast<const T*>(address), out);
				const TFieldArray<T>	&array = *static_cast<const TFieldArray<T>*>(address);
				if (!_PutU32(out, array.Count()))
					return Field_Failed;
				// Plain elements go out as one block after the count: three 4-byte values take 4 +
				// 12 = 16 bytes. An empty array ends after its count.
				if constexpr (kIsPlainValue<T>)
					return array.Count() == 0 || _Put(out, array.Data(), u32(sizeof(T) * array.Count())) ? Field_Written : Field_Failed;
				else
				{
					for (const T &element : array)
					{
						const EFieldWrite	r = _WriteValue(element, out);
						// One link that leaves the file omits the whole array, because the count
						// already written would no longer match the elements.
						if (r != Field_Written)
							return r;
					}
					return Field_Written;
				}
			});
		}

		// Must run before any WriteObject call, which looks up the class index and link positions
		// filled here. Classes are numbered in order of first appearance: objects of classes A, B,
		// A give A index 0 with count 2, and B index 1 with count 1.
		bool	CSerializerBinary::_BuildClassTable(const CBaseObjectFile *file)
		{
			m_Classes.Clear();
			m_ClassIndex.Clear();
			m_Positions.Clear();
			const TArray<PBaseObject>	&objects = file->Objects();
			if (!m_Positions.Reserve(objects.Count()))
				return false;
			for (u32 i = 0; i < objects.Count(); ++i)
			{
				const CBaseObject	*object = objects[i].Get();
				CHandler			*handler = object != nullptr ? object->GetHandler() : nullptr;
				if (handler == nullptr)
					return false;
				u32	*slot = m_ClassIndex.Find(handler);
				if (slot == nullptr)
				{
					SClassEntry	entry;
					entry.m_Handler = handler;
					const u32	index = m_Classes.PushBack(entry);
					if (index == kInvalidIndex || (slot = m_ClassIndex.Insert(handler, index)) == nullptr)
						return false;
				}
				++m_Classes[*slot].m_Count;
				bool	inserted = false;
				// Positions start at 1, which leaves 0 free to store a null link.
				if (m_Positions.Insert(object, i + 1, &inserted) == nullptr)
					return false;
			}
			return true;
		}

		bool	CSerializerBinary::WriteObject(CStream &out, const CBaseObject *object, CMessageStream &messages, bool writeAll)
		{
			const u64	start = out.Tell();
			const u32	*classIndex = object != nullptr ? m_ClassIndex.Find(object->GetHandler()) : nullptr;
			if (classIndex == nullptr)
			{
				messages.Error("Binary loader: cannot write an object whose class is not in the file's object type table");
				return false;
			}
			const u8	flags = kRecordFlags;
			// The size is unknown until the fields are written, so a zero holds its place. The
			// stream must be able to seek for this and for the field count.
			if (!_PutU32(out, 0) || !_Put(out, &flags, 1) || !_PutU32(out, *classIndex))
				return false;
			const u64	countPosition = out.Tell();
			const u32	fieldCount = object->FieldCount();
			// Holds the place of the final count. The limit applies to all fields of the object,
			// omitted ones included, since each field index is stored in 16 bits too.
			if (fieldCount > 0xFFFF || !_PutU16(out, u16(fieldCount)))
				return false;
			u32	written = 0;
			for (u32 i = 0; i < fieldCount; ++i)
			{
				const u64	fieldStart = out.Tell();
				if (!_PutU16(out, u16(i)))
					return false;
				const EFieldWrite	r = _WriteField(object, i, out, writeAll);
				if (r == Field_Failed)
				{
					messages.Error("Binary writer: failed writing field %u of node %08X", i, object->UID());
					return false;
				}
				if (r == Field_Omitted)
				{
					// Rewinds to before the field index, so the next write starts over the omitted
					// field and the end taken below excludes it.
					if (!out.Seek(s64(fieldStart), SeekSet))
						return false;
					continue;
				}
				++written;
			}
			const u64	end = out.Tell();
			// The size does not count its own four bytes: a record from 100 to 150 stores 46.
			const u32	blockSize = u32(end - start - 4);
			// The last seek returns to the end of the record; without it the next record would
			// overwrite this one.
			return out.Seek(s64(countPosition), SeekSet) && _PutU16(out, u16(written)) &&
				   out.Seek(s64(start), SeekSet) && _PutU32(out, blockSize) &&
				   out.Seek(s64(end), SeekSet);
		}

		// The order is fixed by what each part needs: the class table supplies the header's class
		// count, and names and field texts are interned while they are written, so the string
		// table comes last and its offset is patched into the header.
		bool	CSerializerBinary::WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll)
		{
			if (file == nullptr)
				return false;
			m_Messages = &messages;
			FileStatistics().AddCount(SFileStatistics::Count_SavedBinary);
			CStatisticsTimer	timer(SFileStatistics::Time_WriteBinary);

			static constexpr u8	magic[4] = { 0x11, 0x0B, 0x00, u8(kFormat) };
			if (!_Put(out, magic, 4) || !_BuildClassTable(file))
				return false;

			const u64	headerPosition = out.Tell();
			const u32	v = Kernel::BuildVersion().m_Version;
			u8			h[kHeaderSize] = {};
			// The 32 bits are split 3, 5, 6 and 18: 0x45080007 gives 2, 5, 2 and a build of 7.
			h[0] = u8(v >> 29);
			h[1] = u8((v >> 24) & 31);
			h[2] = u8((v >> 18) & 63);
			h[3] = file->Generator() == kGeneratorBake ? 1 : 0;
			const u32	build = v & 0x3FFFF;
			const u32	objectCount = file->ObjectCount();
			const u32	classCount = m_Classes.Count();
			memcpy(h + 4, &build, 4);
			memcpy(h + 8, &objectCount, 4);
			memcpy(h + 12, &classCount, 4);
			if (!_Put(out, h, kHeaderSize))
				return false;

			for (const SClassEntry &entry : m_Classes)
			{
				// Entries follow the order of m_Classes, which is what the class index in each
				// record refers to.
				const u32	name = InternString(entry.m_Handler->Name());
				if (name == kNullString || !_PutU32(out, name) || !_PutU32(out, entry.m_Count))
					return false;
			}
			for (const PBaseObject &object : file->Objects())
			{
				// The object is not null here, as _BuildClassTable refuses a file that holds a
				// null one.
				if (!WriteObject(out, object.Get(), messages, writeAll))
				{
					// Counts already written announce this record: never drop it.
					messages.Error("Binary writer: failed writing node %08X of \"%s\"", object->UID(), file->Path().Str());
					return false;
				}
			}
			u64	stringTable;
			{
				CStatisticsTimer	stringTimer(SFileStatistics::Time_StringWriteBinary);
				stringTable = out.Tell();
				// The header keeps this offset in 32 bits, so a table that starts beyond that
				// range fails the write.
				if (stringTable > 0xFFFFFFFFu || !_PutU32(out, m_Strings.Count()))
					return false;
				for (const SStringEntry &e : m_Strings)
					if (!out.WriteString(e.m_Cache))
						return false;
			}
			const u64	end = out.Tell();
			return out.Seek(s64(headerPosition + 16), SeekSet) && _PutU32(out, u32(stringTable)) && out.Seek(s64(end), SeekSet);
		}

		// Sums field sizes without writing. Texts count as their 4-byte index, not their
		// characters, and a link counts 4 bytes even where WriteObject would omit it. The object
		// must not be null.
		u32		BinaryObjectSize(const CBaseObject *object, bool writeAll)
		{
			u64	size = 13;
			const u32	count = object->FieldCount();
			for (u32 i = 0; i < count; ++i)
			{
				const CFieldDefinition	*field = object->GetFieldDefinition(i);
				if (field == nullptr || field->Type().SubType() > kLastValueType || _Omitted(*field, object, writeAll))
					continue;
				const CFieldType	type = field->Type();
				const void			*address = field->ValueAddress(object);
				// The 2 is the field index: an array of three 4-byte values adds 2 + 4 + 12 = 18.
				size += 2 + VisitGenericType(type.SubType(), u64(0), [&](auto *tag) -> u64
				{
					typedef std::remove_pointer_t<decltype(tag)>	T;
					auto	one = [](const T &value) -> u64
					{
						if constexpr (std::is_same_v<T, CStringLocalized>)
							return 4 + 8 * u64(value.Count());
						else if constexpr (kIsPlainValue<T>)
							return sizeof(T);
						else
							return 4;
					};
					if (!type.IsArray())
						return one(*static_cast<const T*>(address));
					u64	total = 4;
					for (const T &element : *static_cast<const TFieldArray<T>*>(address))
						total += one(element);
					return total;
				});
			}
			// Summed in 64 bits and capped, so a huge object gives the largest u32 instead of a
			// wrapped small number.
			return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
		}
	}
}
