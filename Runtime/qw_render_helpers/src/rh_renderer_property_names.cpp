// The renderer property names: one variable per name and list, the accessors,
// and the interning of each list.
#include "rh_renderer_property_names.h"

namespace Flarewisp
{
	namespace RendererPropertyIds
	{
// Each list macro applies the row macro it is given to every (_Id, _Text) entry. One entry in a
// list thus yields its variable, its interning, its emptying and, where asked for, its accessor,
// and these cannot drift apart.
#define QW_RENDERER_NAME_DEFINE(_Id, _Text)		CStringId	_Id;
#define QW_RENDERER_NAME_INTERN(_Id, _Text)		Names::_Id = CStringId(_Text, 0);
#define QW_RENDERER_NAME_EMPTY(_Id, _Text)		Names::_Id = CStringId();
#define QW_RENDERER_NAME_INTERN_MODULE(_Id, _Text)	Module::_Id = CStringId(_Text, 0);
#define QW_RENDERER_NAME_EMPTY_MODULE(_Id, _Text)	Module::_Id = CStringId();
#define QW_RENDERER_NAME_READ(_Id, _Text)		CStringId	_Id() { return Names::_Id; }
#define QW_RENDERER_NAME_READ_MODULE(_Id, _Text)	CStringId	_Id() { return Module::_Id; }
// Expands to nothing, to leave out one group of a list.
#define QW_RENDERER_NAME_NONE(_Id, _Text)

		namespace Module
		{
			// The module list has two groups and takes a row macro for each; both groups get
			// variables here.
			QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_DEFINE, QW_RENDERER_NAME_DEFINE)
		}

		// Lists 2 to 4: their variables are read through the accessors only.
		namespace Names
		{
			namespace
			{
				QW_RENDERER_FEATURE_NAMES(QW_RENDERER_NAME_DEFINE)
				QW_RENDERER_VERTEX_ANIMATION_NAMES(QW_RENDERER_NAME_DEFINE)
				QW_RENDERER_SKELETAL_ANIMATION_NAMES(QW_RENDERER_NAME_DEFINE)
			}
		}

		// Only the first module group gets accessors. The second is read directly as Module
		// variables.
		QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_READ_MODULE, QW_RENDERER_NAME_NONE)
		QW_RENDERER_FEATURE_NAMES(QW_RENDERER_NAME_READ)
		QW_RENDERER_VERTEX_ANIMATION_NAMES(QW_RENDERER_NAME_READ)
		QW_RENDERER_SKELETAL_ANIMATION_NAMES(QW_RENDERER_NAME_READ)

		void	_StartupModuleNames()
		{
			// Before this runs the ids are default-constructed, so property lookups by Module name
			// must come after it.
			QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_INTERN_MODULE, QW_RENDERER_NAME_INTERN_MODULE)
		}

		// Puts both groups back to the default id, so a later startup can intern them again.
		void	_ShutdownModuleNames()
		{
			QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_EMPTY_MODULE, QW_RENDERER_NAME_EMPTY_MODULE)
		}

		// Cannot fail. Until it has run, the accessors of this list return empty ids.
		bool	StartupFeatureNames()
		{
			QW_RENDERER_FEATURE_NAMES(QW_RENDERER_NAME_INTERN)
			return true;
		}

		bool	StartupVertexAnimationNames()
		{
			QW_RENDERER_VERTEX_ANIMATION_NAMES(QW_RENDERER_NAME_INTERN)
			return true;
		}

		void	StartupSkeletalAnimationNames()
		{
			QW_RENDERER_SKELETAL_ANIMATION_NAMES(QW_RENDERER_NAME_INTERN)
		}

		void	ShutdownFeatureNames()
		{
			QW_RENDERER_FEATURE_NAMES(QW_RENDERER_NAME_EMPTY)
		}

		void	ShutdownVertexAnimationNames()
		{
			QW_RENDERER_VERTEX_ANIMATION_NAMES(QW_RENDERER_NAME_EMPTY)
		}

		void	ShutdownSkeletalAnimationNames()
		{
			QW_RENDERER_SKELETAL_ANIMATION_NAMES(QW_RENDERER_NAME_EMPTY)
		}
	}
}
