// CBaseSettings: saving the file of a settings object and resetting one to
// its defaults.
#include "ps_project_settings_sections.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		// Saves the file a settings object lives in, and resets an object without leaving its
		// former linked objects behind. For the reset, the objects reachable through links are
		// collected first, while the links still exist; then the fields are reset and the
		// collected objects that nothing refers to any more are unlinked. The collection holds
		// references, which keep those objects alive in between.
		bool	AppendOnce(TArray<PBaseObject> &collected, CBaseObject *self, CBaseObject *object)
		{
			if (object == nullptr || object == self)
				return true;
			for (const PBaseObject &o : collected)
			{
				if (o.Get() == object)
					return true;
			}
			return collected.PushBack(PBaseObject(object)) != kInvalidIndex;
		}

		// The objects `object` links to (single and array links), appended.
		bool	CollectFrom(CBaseObject *self, CBaseObject *object, TArray<PBaseObject> &collected)
		{
			const u32	fieldCount = object->FieldCount();
			for (u32 f = 0; f < fieldCount; ++f)
			{
				// The last argument tells a single link from an array of links, and the data is
				// cast to match; the two layouts must not be mixed up.
				if (object->FieldHasType(f, HBO::GenericType_Link, false))
				{
					if (!AppendOnce(collected, self, static_cast<const HBO::PLinkValue*>(object->FieldData(f))->Get()))
						return false;
				}
				else if (object->FieldHasType(f, HBO::GenericType_Link, true))
				{
					for (const HBO::PLinkValue &link : *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(object->FieldData(f)))
					{
						if (!AppendOnce(collected, self, link.Get()))
							return false;
					}
				}
			}
			return true;
		}

		// Every object reachable from `self` through links, each once, walked
		// breadth first over the collection itself (no recursion, whatever the
		// depth of the links). False when the collection cannot grow.
		bool	CollectLinked(CBaseObject *self, TArray<PBaseObject> &collected)
		{
			if (!CollectFrom(self, self, collected))
				return false;
			// The count is read again each turn because CollectFrom appends to the array being
			// walked. If self links to A and B, and A to B and C, the array starts as A, B, gains
			// C at i = 0 and the walk ends at i = 3. AppendOnce refuses repeats, which is what
			// ends the walk when links form a cycle.
			for (u32 i = 0; i < collected.Count(); ++i)
			{
				if (!CollectFrom(self, collected[i].Get(), collected))
					return false;
			}
			return true;
		}
	}

	CBaseSettings::CBaseSettings() {}
	CBaseSettings::~CBaseSettings() {}

	HBO::CClassDefinition	*CBaseSettings::BuildClassDefinition(CBaseSettings *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CBaseSettings>("CBaseSettings"), p);
	}
	HBO_DEFINE_CLASS(CBaseSettings)

	bool	CBaseSettings::Save(bool force)
	{
		CBaseObjectFile	*file = File();
		if (file == nullptr)
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Could not write settings file: %s", "");
			return false;
		}
		// An unforced save with nothing modified counts as a success and does not touch the file.
		if (!force && file->CountModifiedObjects() == 0)
			return true;
		if (!file->Write(CString(), false))
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Could not write settings file: %s", file->Path().Data());
			return false;
		}
		// The marks are cleared only after a successful write, so after a failed one the next
		// unforced save tries again.
		file->SetObjectsModified(false);
		return true;
	}

	void	CBaseSettings::ResetToDefaults()
	{
		TArray<PBaseObject>	collected;
		// When the collection fails, nothing has been reset yet and the object stays as it was.
		if (!CollectLinked(this, collected))
			return;
		ResetAllFieldsToDefault();
		for (const PBaseObject &object : collected)
		{
			// Tested after the reset, so what counts is who still refers to the object now. One
			// that is still referenced, or belongs to no file, is left alone.
			if (object->Referencers().Count() != 0 || object->File() == nullptr)
				continue;
			// A false result means the callback was not taken, so the object is unlinked directly.
			if (!object->RunOrDeferCallback(HBO::SDelegate::Make(object.Get(), &CBaseObject::Unlink)))
				object->Unlink();
		}
	}
}
