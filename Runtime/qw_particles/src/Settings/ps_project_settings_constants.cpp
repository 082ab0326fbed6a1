// The Constants section: its items, the constant table derived from them and
// their registration in the process-wide lists.
#include "ps_project_settings_sections.h"
#include "ps_global_constants.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "kr_chartables.h"
#include "kr_log.h"

namespace Flarewisp
{
	// Keeps a project's constants as editable items, derives a checked table from them and
	// publishes that table in the process-wide lists. RegisterGlobalConstants reads the table and
	// not the items, so RebuildConstantTable has to run first. Editing the array does both;
	// linking only rebuilds, and a loaded project's constants become visible when registration is
	// called. The process-wide lists are emptied, filled and announced under
	// GlobalConstants::Lock.
	CProjectSettingsConstantItem::CProjectSettingsConstantItem() {}

	CProjectSettingsConstantItem::~CProjectSettingsConstantItem()
	{
		m_Description.Clear();
		m_DisplayName.Clear();
		m_Name = CString();
	}

	HBO::CClassDefinition	*CProjectSettingsConstantItem::BuildClassDefinition(CProjectSettingsConstantItem *p)
	{
		typedef CProjectSettingsConstantItem	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CProjectSettingsConstantItem");
		if (def == nullptr)
			return nullptr;
		// The four fields share one hook, so an edit to the name, texts or value of an item goes
		// through the same handler.
		const HBO::SFieldProperties	hook = HBO::FieldProp_OnModified(&C::_OnFieldModified);
		def->SetCategory("General")
			.AddField("Name", p->m_Name, hook)
			.AddField("DisplayName", p->m_DisplayName, hook)
			.AddField("Value", p->m_Value, hook)
			.AddField("Description", p->m_Description, hook);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CProjectSettingsConstantItem)

	//----------------------------------------------------------------------------

	CProjectSettingsConstants::CProjectSettingsConstants() {}

	CProjectSettingsConstants::~CProjectSettingsConstants()
	{
		m_ConstantTable.Clean();
		m_Constants.Clean();
	}

	HBO::CClassDefinition	*CProjectSettingsConstants::BuildClassDefinition(CProjectSettingsConstants *p)
	{
		typedef CProjectSettingsConstants	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CProjectSettingsConstants");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Constants", p->m_Constants, HBO::FieldProp_Description("Project constants") | HBO::FieldProp_OnModified(&C::_OnConstantsModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CProjectSettingsConstants)

	bool	CProjectSettingsConstants::VirtualLink()
	{
		const bool	linked = CBaseSettings::VirtualLink();
		// The result is ignored: an invalid name is logged and left out of the table, but does not
		// make the section fail to link.
		if (linked)
			(void)RebuildConstantTable();
		return linked;
	}

	bool	CProjectSettingsConstants::_OnConstantsModified()
	{
		(void)RebuildConstantTable();
		// Runs even if the rebuild returned false, so the constants that passed are still
		// published. If the table could not be reserved it is empty, and the lists end up empty as
		// well.
		RegisterGlobalConstants();
		return true;
	}

	// Accepts segments joined by single dots. In "a..b" the second segment would start at the
	// second dot, which is no identifier start, so the name is refused; an empty name and a
	// leading dot fail on the same test. "build." passes, because the text ends right after its
	// dot.
	bool	CProjectSettingsConstants::IsValidIdentifier(CStringView name)
	{
		const char	*data = name.Data();
		const u32	length = name.Length();
		u32			i = 0;
		for (;;)
		{
			// One segment: an identifier start, then identifier characters.
			if (i >= length || !Strings::IsIdentLetter(data[i]))
				return false;
			++i;
			while (i < length && Strings::IsIdentChar(data[i]))
				++i;
			if (i == length)
				return true;
			if (data[i] != '.')
				return false;
			++i;
			if (i == length)
				return true;		// a trailing "." is accepted
		}
	}

	// Returns false when the table cannot be reserved or a name was refused, yet the remaining
	// items are still entered. Null links are skipped and an empty name passes unchecked, so a
	// table index need not equal the item's index in m_Constants.
	bool	CProjectSettingsConstants::RebuildConstantTable()
	{
		m_ConstantTable.Clear();
		if (!m_ConstantTable.Reserve(m_Constants.Count()))
			return false;
		bool	allValid = true;
		for (const HBO::TClassLink<CProjectSettingsConstantItem> &link : m_Constants)
		{
			const CProjectSettingsConstantItem	*item = link.Get();
			if (item == nullptr)
				continue;
			if (!item->m_Name.Empty() && !IsValidIdentifier(item->m_Name.View()))
			{
				CLog::Log(LogLevel_Warning, Particles::LogClass(),
						  "Invalid project constant identifier: Can only be alphanumeric characters separated by '.', ex: \"build.tags.MyCustomBuild\"");
				allValid = false;
				continue;
			}
			// Filled in place: the localized texts are copied once.
			const u32	index = m_ConstantTable.Count();
			if (!m_ConstantTable.Resize(u64(index) + 1))		// reserved: cannot fail
				continue;
			SProjectConstant	&record = m_ConstantTable[index];
			record.m_Name = item->m_Name;
			record.m_DisplayName.Assign(item->m_DisplayName);
			record.m_Description.Assign(item->m_Description);
			record.m_Value = item->m_Value;
		}
		return allValid;
	}

	namespace
	{
		// Steps shared by registration and unregistration: the three lists
		// emptied without notifying.
		void	EmptyLists()
		{
			// Assigning an empty view clears a list. The false argument holds back the
			// notification, so that listeners hear of the lists once, from NotifyLists, and not of
			// the emptied state in between.
			const TMemoryView<const SGlobalConstant>	none;
			GlobalConstants::Assign(GlobalConstants::List_All, none, false);
			GlobalConstants::Assign(GlobalConstants::List_SurfaceTypes, none, false);
			GlobalConstants::Assign(GlobalConstants::List_CollisionFilters, none, false);
		}

		void	NotifyLists()
		{
			GlobalConstants::Notify(GlobalConstants::List_All);
			GlobalConstants::Notify(GlobalConstants::List_SurfaceTypes);
			GlobalConstants::Notify(GlobalConstants::List_CollisionFilters);
		}
	}

	// Replaces whatever the lists held, including another project's constants. The lock is held
	// from the emptying to the notification, so a thread that takes it never finds the lists half
	// filled.
	void	CProjectSettingsConstants::RegisterGlobalConstants() const
	{
		CCriticalSectionScope	scope(GlobalConstants::Lock());
		// This counts the items and not the table's records, so it can exceed the number of
		// constants listed below it.
		CLog::Log(LogLevel_Debug, Particles::LogClass(), "Registering %d global project constants", s32(m_Constants.Count()));
		EmptyLists();
		for (const SProjectConstant &record : m_ConstantTable)
		{
			CLog::Log(LogLevel_Debug, Particles::LogClass(), "- %08X : %s", record.m_Value, record.m_Name.Data());
			// Built in place in the list of all constants. A failed growth
			// drops this constant; the next ones are still tried.
			SGlobalConstant	*c = GlobalConstants::AppendEmpty(GlobalConstants::List_All);
			if (c == nullptr)
				continue;
			c->m_Name = record.m_Name;
			(void)c->m_DisplayName.Assign(record.m_DisplayName);
			// An empty description has no English or first text to take, so the plain text is then
			// left as AppendEmpty made it.
			if (!record.m_Description.Empty())
				c->m_DescriptionText = record.m_Description.EnglishOrFirst().m_Text.ToUTF8();
			(void)c->m_Description.Assign(record.m_Description);
			c->m_Value = record.m_Value;
			// A constant is in the list of all constants whatever its name; one whose name belongs
			// to a family is added to that family's list too. This comes last, so the entry handed
			// over is already filled in.
			const u32	family = GlobalConstants::FamilyOf(record.m_Name.View());
			if (family != GlobalConstants::List_All)
				(void)GlobalConstants::Append(family, *c, false);
		}
		NotifyLists();
	}

	// Only the process-wide lists are cleared. The table of a section is untouched, so calling
	// RegisterGlobalConstants on it publishes the same constants again.
	void	CProjectSettingsConstants::UnregisterGlobalConstants()
	{
		CCriticalSectionScope	scope(GlobalConstants::Lock());
		EmptyLists();
		NotifyLists();
	}

	// Adds an item with the name and value of `constant`; its display name and description are not
	// carried over. An empty name is refused before anything is created.
	bool	CProjectSettingsConstants::AddConstant(const SProjectConstant &constant)
	{
		if (constant.m_Name.Empty())
			return false;
		static const u32	s_ConstantsIndex = FindFieldIndex("Constants");
		static const u32	s_NameIndex = CProjectSettingsConstantItem::FindFieldIndex("Name");
		static const u32	s_ValueIndex = CProjectSettingsConstantItem::FindFieldIndex("Value");
		const TRefPtr<CProjectSettingsConstantItem>	item = HBO::CContext::NewObject<CProjectSettingsConstantItem>(File());
		if (item == nullptr)
			return false;
		// The new array is prepared in a copy and handed over whole, so a failure in an earlier
		// step leaves m_Constants unchanged. Once `ok` is false the remaining steps are skipped.
		HBO::TFieldArray<HBO::PLinkValue>	copy;
		bool	ok = copy.Reserve(m_Constants.Count() + 1);
		for (u32 i = 0; ok && i < m_Constants.Count(); ++i)
			ok = copy.PushBack(HBO::PLinkValue(m_Constants[i].Get())) != kInvalidIndex;
		// The item gets its name and value before it joins the array, so code that reacts to the
		// changed array finds it complete.
		ok = ok && item->SetField(s_NameIndex, &constant.m_Name) && item->SetField(s_ValueIndex, &constant.m_Value);
		ok = ok && copy.PushBack(HBO::PLinkValue(item.Get())) != kInvalidIndex;
		ok = ok && SetField(s_ConstantsIndex, &copy);
		// An item that did not make it into the array is detached, so it does not linger in the
		// file.
		if (!ok)
			item->Unlink();
		return ok;
	}
}
