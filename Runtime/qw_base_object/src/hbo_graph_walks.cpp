// Walks over the link graph. Each is iterative, with an explicit stack whose
// first frames live on the machine stack and the rest on the heap, so a deep
// chain of links cannot overflow the thread's stack.
#include "hbo_base_object.h"
#include "hbo_file.h"

namespace Flarewisp
{
	namespace
	{
		// One object being walked: the next link field and element to look at.
		struct SFrame
		{
			CBaseObject	*m_Object;
			u32			m_Field;
			u32			m_Element;
		};

		// A stack of frames: 80 frames (about 240 pointers) inline, then the heap.
		class CFrameStack
		{
		public:
			~CFrameStack() { if (m_Data != m_Inline) Mem::_RawFree(m_Data); }

			u32		Count() const { return m_Count; }
			SFrame	&Top() { return m_Data[m_Count - 1]; }
			SFrame	&operator[](u32 i) { return m_Data[i]; }
			void	Pop() { --m_Count; }
			bool	Push(CBaseObject *object)
			{
				if (m_Count == m_Capacity)
				{
					const u32	capacity = m_Capacity * 2;
					SFrame		*data = static_cast<SFrame*>(Mem::_RawAlloc(u64(capacity) * sizeof(SFrame)));
					if (data == nullptr)
						return false;
					memcpy(data, m_Data, m_Count * sizeof(SFrame));
					if (m_Data != m_Inline)
						Mem::_RawFree(m_Data);
					m_Data = data;
					m_Capacity = capacity;
				}
				m_Data[m_Count++] = SFrame{ object, 0, 0 };
				return true;
			}

		private:
			static constexpr u32	kInline = 80;
			SFrame	m_Inline[kInline];
			SFrame	*m_Data = m_Inline;
			u32		m_Count = 0;
			u32		m_Capacity = kInline;
		};

		// The next non-null link target of the frame's object, in field then
		// element order, advancing the frame; null when none is left.
		CBaseObject	*_NextTarget(SFrame &frame)
		{
			CBaseObject	*o = frame.m_Object;
			const u32	count = o->FieldCount();
			for (; frame.m_Field < count; ++frame.m_Field, frame.m_Element = 0)
			{
				const HBO::CFieldDefinition	*field = o->GetFieldDefinition(frame.m_Field);
				const HBO::CFieldType		type = field->Type();
				if (type.SubType() != HBO::GenericType_Link)
					continue;
				if (!type.IsArray())
				{
					CBaseObject	*t = frame.m_Element == 0 ? static_cast<const HBO::PLinkValue*>(field->ValueAddress(o))->Get() : nullptr;
					frame.m_Element = 1;
					if (t != nullptr)
						return t;
					continue;
				}
				const HBO::TFieldArray<HBO::PLinkValue>	&a = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(field->ValueAddress(o));
				while (frame.m_Element < a.Count())
				{
					CBaseObject	*t = a[frame.m_Element++].Get();
					if (t != nullptr)
						return t;
				}
			}
			return nullptr;
		}

		bool	_Contains(const TArray<PBaseObject> &list, const CBaseObject *object)
		{
			for (const PBaseObject &p : list)
				if (p.Get() == object)
					return true;
			return false;
		}
	}

	void	CBaseObject::GatherLinkedObjects(TArray<PBaseObject> &visited, bool crossFiles)
	{
		// Depth first, pre-order: a target is appended, then walked before the
		// next target of its referencer. Only the root's own links may leave its file.
		CFrameStack	stack;
		if (!stack.Push(this))
			return;
		while (stack.Count() != 0)
		{
			SFrame			&frame = stack.Top();
			CBaseObject		*target = _NextTarget(frame);
			if (target == nullptr)
			{
				stack.Pop();
				continue;
			}
			const PBaseObject	hold(target);
			if (_Contains(visited, target))
				continue;
			const bool	cross = stack.Count() == 1 ? crossFiles : false;
			if (!cross && target->File() != frame.m_Object->File())
				continue;
			if (visited.PushBack(hold) == kInvalidIndex || !stack.Push(target))
				return;
		}
	}

	namespace HBO
	{
		bool	GatherLinkedObjectsOfKind(const CHandler *kind, CBaseObject *root, TArray<PBaseObject> &out, bool crossFiles)
		{
			if (root == nullptr)
				return true;
			// The path stack guards against cycles only: an object reached along
			// two paths is visited, and appended, once per path.
			CFrameStack	stack;
			auto	enter = [&](CBaseObject *object) -> bool
			{
				if (!stack.Push(object))
					return false;
				if (IsKindOf(kind, object) && out.PushBack(PBaseObject(object)) == kInvalidIndex)
					return false;
				return true;
			};
			if (!enter(root))
				return false;
			while (stack.Count() != 0)
			{
				SFrame		&frame = stack.Top();
				CBaseObject	*target = _NextTarget(frame);
				if (target == nullptr)
				{
					stack.Pop();
					continue;
				}
				if (!crossFiles && target->File() != frame.m_Object->File())
					continue;
				bool	onPath = false;
				for (u32 i = 0; i < stack.Count() && !onPath; ++i)
					onPath = stack[i].m_Object == target;
				if (onPath)
					continue;
				if (!enter(target))
					return false;
			}
			return true;
		}

		void	GatherCommonFields(TMemoryView<CBaseObject* const> objects, TArray<SCommonField> &out)
		{
			out.Clear();
			if (objects.Count() == 0)
				return;
			const PBaseObject	first(objects[0]);
			const u32			fieldCount = first->FieldCount();
			TArray<u32>			indices;
			if (!indices.Resize(objects.Count()))
				return;
			for (u32 f = 0; f < fieldCount; ++f)
			{
				const CFieldDefinition	*field = first->GetFieldDefinition(f);
				if (field->Name() == nullptr)
					continue;
				const CStringView	name(field->Name());
				indices[0] = f;
				bool	common = true;
				for (u32 k = 1; k < objects.Count() && common; ++k)
				{
					const CClassDefinition	*def = objects[k]->GetClassDefinition();
					const u32	i = def != nullptr ? FindNameIndex(name, def->AllFields()) : kInvalidIndex;
					common = i != kInvalidIndex && def->Field(i)->Type() == field->Type();
					indices[k] = i;
				}
				if (!common)
					continue;
				SCommonField	entry;
				entry.m_Name = CString(name);
				if (!entry.m_Objects.Reserve(objects.Count()))
				{
					out.Clear();
					return;
				}
				for (u32 k = 0; k < objects.Count(); ++k)
					entry.m_Objects.PushBack(SObjectFieldRef{ PBaseObject(objects[k]), indices[k] });
				if (out.PushBack(std::move(entry)) == kInvalidIndex)
				{
					out.Clear();
					return;
				}
			}
		}
	}
}
