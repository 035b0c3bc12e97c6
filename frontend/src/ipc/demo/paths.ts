// Volume paths as the back end writes them.
export const parentOf = (path: string) => {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
};
export const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const join = (folder: string, name: string) => (folder === "/" ? `/${name}` : `${folder}/${name}`);
// Only "/" separates names; a name keeps its white space and backslashes.
export const normalise = (path: string) =>
  "/" +
  path
    .split("/")
    .reduce<string[]>((names, part) => {
      if (part === "..") names.pop();
      else if (part !== "" && part !== ".") names.push(part);
      return names;
    }, [])
    .join("/");
