// The CPU binding table: one process-wide open-addressing map from key text
// to binding.
#include "cp_cpu_bindings.h"
#include "cp_log.h"

#include "../cp_name_index.h"

#include "kr_log.h"
#include "kr_mem.h"

#include <string.h>

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			// Each entry owns its key text, so the table does not depend on the caller's views,
			// and growth can rehash an entry from its own key.
			struct SBindingEntry
			{
				CString		m_Key;
				SCPUBinding	m_Binding;
			};
			typedef TNameIndex<SBindingEntry>	CBindingTable;

			// The index grows before an insertion once capacity < 2 x used + 1, so 4096 slots hold
			// 2048 bindings and the next one doubles the table to 8192.
			constexpr u32	kInitialCapacity = 4096;

			// Created at library start-up, destroyed at its shutdown.
			CBindingTable	*g_Table = nullptr;

			u32		HashKey(CStringView key) { return key.Hash(); }

			// Writes [prefix ":"] name ["_" argument type name]... into the key:
			// NUL-terminated inline below 256 characters, else into its string.
			// False (empty view) when memory for a long key runs out.
			bool	WriteKey(SCPUBindingKey &key, CStringView prefix, CStringView name, TMemoryView<const SCompilerIRExternalArg> arguments)
			{
				// Summed in 64 bits so that the limit check below sees the true length before it
				// is narrowed to u32. The total includes the ':' and each '_' but not the
				// terminator.
				u64	length = prefix.Empty() ? name.Length() : u64(prefix.Length()) + 1 + name.Length();
				for (const SCompilerIRExternalArg &arg : arguments)
					length += 1 + arg.m_TypeName.ToStringView().Length();

				// The key's old contents go first, so the prefix, name and argument names must not
				// be views into this same key.
				key.m_Long = CString();
				key.m_Inline[0] = '\0';
				key.m_View = CStringView();
				char	*out = key.m_Inline;
				if (length >= SCPUBindingKey::kInlineSize)
				{
					if (length > CStringContainer::kMaxLength)
						return false;
					key.m_Long = CString::FromBuffer(nullptr, u32(length));
					// A string of the wrong length means its allocation failed; the key is then
					// left empty.
					out = key.m_Long.Length() == length ? key.m_Long.RawDataForWriting() : nullptr;
					if (out == nullptr)
					{
						key.m_Long = CString();
						return false;
					}
				}
				char		*w = out;
				const auto	append = [&w](CStringView text)
				{
					if (!text.Empty())
					{
						memcpy(w, text.Data(), text.Length());
						w += text.Length();
					}
				};
				if (!prefix.Empty())
				{
					append(prefix);
					*w++ = ':';
				}
				append(name);
				for (const SCompilerIRExternalArg &arg : arguments)
				{
					*w++ = '_';
					append(arg.m_TypeName.ToStringView());
				}
				// There is room for the terminator because an inline key is shorter than
				// kInlineSize.
				if (out == key.m_Inline)
					*w = '\0';
				key.m_View = CStringView(out, u32(length));
				return true;
			}
		}

		bool	CreateCPUBindingTable()
		{
			if (g_Table != nullptr)
				return true;
			CBindingTable	*table = Mem::New<CBindingTable>();
			if (table == nullptr)
				return false;
			if (!table->Reserve(kInitialCapacity, [](const SBindingEntry &e) { return HashKey(e.m_Key.View()); }))
			{
				Mem::Delete(table);
				return false;
			}
			// Published only once the slots exist, so a non-null g_Table can be used without
			// further checks.
			g_Table = table;
			return true;
		}

		void	DestroyCPUBindingTable()
		{
			Mem::Delete(g_Table);
			g_Table = nullptr;
		}

		bool	CPUBindingTableExists() { return g_Table != nullptr; }
		u32		CPUBindingCount() { return g_Table != nullptr ? g_Table->Used() : 0; }
		u32		CPUBindingCapacity() { return g_Table != nullptr ? g_Table->Capacity() : 0; }

		// The table's key of a plain function name; false without a table or
		// when the key cannot be written or comes out empty.
		static bool	_TableKey(SCPUBindingKey &buffer, CStringView prefix, CStringView name)
		{
			// The empty-key test is needed because WriteKey succeeds on an empty prefix and name.
			return g_Table != nullptr && WriteKey(buffer, prefix, name, TMemoryView<const SCompilerIRExternalArg>()) && !buffer.View().Empty();
		}

		bool	RegisterCPUFunction(CStringView prefix, CStringView name, const SCPUBinding &binding)
		{
			SCPUBindingKey	buffer;
			if (!_TableKey(buffer, prefix, name))
				return false;
			const CStringView	key = buffer.View();
			const auto	matches = [key](const SBindingEntry &e) { return e.m_Key.View() == key; };
			// This lookup cannot be left to Insert, which takes the first deleted slot on its
			// probe path and could store a second copy ahead of an equal key further along.
			if (g_Table->Find(HashKey(key), matches) != nullptr)
				return false;
			SBindingEntry	entry;
			entry.m_Key = buffer.m_Long.Length() != 0 ? buffer.m_Long : CString(key);
			// A shorter key here means the copy failed; storing it would file the binding under
			// the wrong text.
			if (entry.m_Key.Length() != key.Length())
				return false;
			entry.m_Binding = binding;
			bool	inserted = false;
			// The entry is moved from, but `key` views `buffer`, so the hash and the comparison
			// stay valid during the insertion.
			g_Table->Insert(HashKey(key), static_cast<SBindingEntry&&>(entry), matches,
							[](const SBindingEntry &e) { return HashKey(e.m_Key.View()); }, &inserted);
			return inserted;
		}

		bool	UnregisterCPUFunction(CStringView prefix, CStringView name, const SCPUBinding &binding)
		{
			SCPUBindingKey	buffer;
			if (!_TableKey(buffer, prefix, name))
				return false;
			const CStringView	key = buffer.View();
			return g_Table->Remove(HashKey(key), [key, &binding](const SBindingEntry &e)
			{
				// Stub and function must match too, so a caller cannot remove a binding that
				// someone else registered under the same name.
				return e.m_Key.View() == key && e.m_Binding.m_CallStub == binding.m_CallStub && e.m_Binding.m_Function == binding.m_Function;
			});
		}

		bool	FindCPUBinding(CStringView key, SCPUBinding &outBinding)
		{
			const CBindingTable::SSlot	*slot = nullptr;
			if (g_Table != nullptr && !key.Empty())
				slot = g_Table->Find(HashKey(key), [key](const SBindingEntry &e) { return e.m_Key.View() == key; });
			if (slot != nullptr)
			{
				// Copied out because slots move when the table grows. On a miss outBinding is left
				// untouched.
				outBinding = slot->m_Value.m_Binding;
				return true;
			}
			CLog::Log(3, LogClass(), "Script link [CPU] : FAILED LINKING \"%.*s\"", int(key.Length()), key.Data() != nullptr ? key.Data() : "");
			return false;
		}

		bool	MangleExternalFunctionName(SCPUBindingKey &outKey, const SExternalCallKey &call)
		{
			// Prefix "fx", name "noise" and arguments float3 and int give "fx:noise_float3_int",
			// the same key as registering "noise_float3_int" under "fx".
			return WriteKey(outKey, call.m_Prefix.ToStringView(), call.m_Name.ToStringView(), call.m_Arguments);
		}

		CStringView	BindingKeyPrefix(CStringView key)
		{
			for (u32 i = 0; i < key.Length(); ++i)
			{
				if (key[i] == ':')
					return CStringView(key.Data(), i);
			}
			return CStringView();
		}

		bool	BindingKeyArgumentTypes(CStringView key, u32 count, CStringView *outTypes)
		{
			// From the end: the name (after any prefix) must keep at least one
			// character before the first of the argument words.
			const u32	nameStart = BindingKeyPrefix(key).Length() + (BindingKeyPrefix(key).Empty() ? 0u : 1u);
			// With "fx:noise_float3_int" and count 2, the scan from the end yields "int", then
			// "float3", and stops with "noise" left as the name. Type names are taken to hold no
			// '_'.
			u32			end = key.Length();
			for (u32 j = count; j-- > 0;)
			{
				u32	at = end;
				while (at > nameStart && key[at - 1] != '_')
					--at;
				// Rejects a missing word, an empty name before the '_' and an empty word. Types
				// found before the failure have already been written to outTypes.
				if (at <= nameStart + 1 || at == end)
					return false;
				outTypes[j] = CStringView(key.Data() + at, end - at);
				end = at - 1;
			}
			return true;
		}
	}
}
