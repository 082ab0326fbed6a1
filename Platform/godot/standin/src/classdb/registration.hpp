// The stand-in's native classes by area, each registering its classes
// (parents first), binding their members by the method table's rows and
// creating its singletons. register_standin_classes calls them in the
// order their parents need.
#pragma once

namespace standin
{
	void	register_resource_classes();
	void	register_image_classes();
	void	register_mesh_classes();
	void	register_file_classes();
	void	register_rendering_classes();
	void	register_physics_classes();
	void	register_scene_classes();
	void	register_audio_classes();
	void	register_control_classes();
	void	register_editor_classes();
}
